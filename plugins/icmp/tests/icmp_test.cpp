// ICMP and ICMPv6 driven on the test thread through the demultiplexer
// entries the plug-in installs: names, type and code attributes, the
// "TypeAndCode" rules, echo servers, malformed headers, and the rule
// store's replicated event across worker threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "zorv/host_services.h"
#include "engine_fixture.h"
#include "icmp_inspector.h"
#include "pktbuild/packet.h"
#include "test_workers.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"
#include "framework/protocol_demux.h"
#include "zorv/runtime.h"
#include "icmp_ids.h"
#include "framework/module_ids.h"

namespace zorv {
namespace icmp {
namespace {

using pktbuild::Bytes;
using pktbuild::Ip;

constexpr uint64_t kSecond = 1000000;  // test clock unit: microseconds

// A rule callback: records its calls and answers `answer`; may name
// another protocol.
struct Watcher : Inspector {
  explicit Watcher(uint32_t a = kNoMatch) : answer(a) {}
  uint32_t Inspect(ParentDpi* p, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    ++calls;
    parent = p;
    offset = packet.offset;
    if (push && conn) conn->app_stack.Push(push, true);
    return answer;
  }
  uint32_t answer;
  int32_t push = 0;
  int calls = 0;
  ParentDpi* parent = nullptr;
  uint32_t offset = 0;
};

struct Attr {
  std::string name;
  Bytes value;
  bool operator==(const Attr& o) const { return name == o.name && value == o.value; }
};

// The plug-in's names, and the thread's event-handler table grown to
// event 108 once, so that heap figures compare from here on.
void InitOnce() {
  static bool ok = IcmpInspector::InitPlugin();
  ASSERT_TRUE(ok);
  ASSERT_TRUE(PluginEntries<IcmpInspector>::CreateInstance());
  PluginEntries<IcmpInspector>::DestroyInstance();
}

const pktbuild::Address kClient = Ip("10.0.0.1");
const pktbuild::Address kServer = Ip("192.0.2.9");
const pktbuild::Address kClient6 = Ip("fd00::1");
const pktbuild::Address kServer6 = Ip("fd00::9");

IpAddr ToIpAddr(const pktbuild::Address& a) {
  return a.v6 ? IpAddr::FromIpv6(a.bytes.data()) : IpAddr::FromIpv4(a.bytes.data());
}

class IcmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitOnce();
    SetThreadClock(1000 * kSecond);
    baseline_ = testing::LiveHeapBytes();
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceDemux, &ip_));
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIpv6, kIfaceDemux, &ipv6_));
    ASSERT_TRUE(PluginEntries<IcmpInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<IcmpInspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<IcmpInspector>::BindInstance());
    icmp_ = ThreadInstance<IcmpInspector>();
    ASSERT_NE(icmp_, nullptr);
    events_ = InterfaceBroker::Get<IRegisterIcmpEvent2>(IRegisterIcmpEvent::kModule, IRegisterIcmpEvent2::kInterface);
    ASSERT_NE(events_, nullptr);
    conn_ = new (kLocalPool) Conn();
  }
  void TearDown() override {
    SetAttributeSink(nullptr, nullptr);
    conn_.reset();
    PluginEntries<IcmpInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceDemux, &ip_);
    InterfaceBroker::UnregisterInterface(kModuleIpv6, kIfaceDemux, &ipv6_);
    SetThreadClock(0);
    EXPECT_EQ(testing::LiveHeapBytes(), baseline_);
  }

  // Hands the packet to the entry of `number`, with the packet at `offset`
  // and the tuple filled as the IP layer does.
  uint32_t Deliver(IpProtocolDemux& demux, uint8_t number, const Bytes& bytes, uint32_t offset,
                   const pktbuild::Address& src, const pktbuild::Address& dst) {
    const InspectorCallback* entry = demux.Find(number);
    EXPECT_NE(entry, nullptr);
    if (!entry) return 0;
    PktInfo packet(bytes.data(), static_cast<uint32_t>(bytes.size()), offset, conn_.get());
    Tuple tuple;
    tuple.src = ToIpAddr(src);
    tuple.dst = ToIpAddr(dst);
    tuple.proto = number;
    return (*entry)(nullptr, packet, tuple, conn_);
  }
  // An ICMP echo (or ICMPv6 after the addresses' family) as the IP layer
  // hands it on.
  uint32_t Echo(const pktbuild::Address& src, const pktbuild::Address& dst, bool reply, uint16_t id, uint16_t seq) {
    Bytes p = pktbuild::IcmpEchoPacket(src, dst, reply, id, seq, pktbuild::Text("ping"));
    if (src.v6) return Deliver(ipv6_, 58, p, 40, src, dst);
    return Deliver(ip_, 1, p, 20, src, dst);
  }
  // A fresh connection per packet, as the classification connection is.
  uint32_t EchoOnNewConn(const pktbuild::Address& src, const pktbuild::Address& dst, bool reply, uint16_t id,
                         uint16_t seq) {
    conn_ = new (kLocalPool) Conn();
    return Echo(src, dst, reply, id, seq);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (int32_t id : conn_->app_stack) out.push_back(GetProtocolName(id) ? GetProtocolName(id) : "?");
    return out;
  }
  std::string Current() const {
    const char* n = GetProtocolName(conn_->app_stack.Current());
    return n ? n : "";
  }
  void CollectAttributes() {
    SetAttributeSink(
        [](void* context, void*, const char* name, const uint8_t* value, uint64_t length, int32_t, int32_t) {
          static_cast<std::vector<Attr>*>(context)->push_back({name, Bytes(value, value + length)});
        },
        &attrs_);
  }

  IpProtocolDemux ip_, ipv6_;
  IcmpInspector* icmp_ = nullptr;
  IRegisterIcmpEvent2* events_ = nullptr;
  lyx::intrusive_ptr<Conn> conn_;
  std::vector<Attr> attrs_;
  int64_t baseline_ = 0;
};

TEST_F(IcmpTest, BindClaimsOneAndFiftyEightAndPublishesBothInterfaces) {
  EXPECT_EQ(ip_.Owner(kIpProtoIcmp), static_cast<Inspector*>(icmp_));
  EXPECT_EQ(ipv6_.Owner(kIpProtoIcmpv6), static_cast<Inspector*>(icmp_));
  EXPECT_EQ(ip_.size(), 1u);
  EXPECT_EQ(ipv6_.size(), 1u);
  IRegisterIcmpEvent2* both = icmp_;
  EXPECT_EQ(InterfaceBroker::GetInterface(282, 37), static_cast<void*>(both));
  EXPECT_EQ(InterfaceBroker::GetInterface(282, 39), static_cast<void*>(both));
  EXPECT_EQ(InterfaceBroker::GetModuleId("ICMP"), 282u);
  EXPECT_NE(icmp_->icmp_id(), 0);
  EXPECT_NE(icmp_->icmpv6_id(), 0);
  EXPECT_EQ(icmp_->store()->sync_event(), kIcmpRulesEvent);
  // The object's own slot matches nothing.
  PktInfo packet;
  Tuple tuple;
  EXPECT_EQ(icmp_->Inspect(nullptr, packet, tuple, conn_), kNoMatch);
}

TEST_F(IcmpTest, ExitTakesOutEverythingItInstalled) {
  lyx::intrusive_ptr<Watcher> w(new (kLocalPool) Watcher());
  ASSERT_TRUE(events_->AddRule(8, 0, InspectorCallback(w.get()), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed));
  ASSERT_TRUE(events_->RegisterServer(ToIpAddr(kServer), 7));
  EXPECT_EQ(w->RefCount(), 2u);
  PluginEntries<IcmpInspector>::DestroyInstance();
  EXPECT_EQ(ip_.Owner(kIpProtoIcmp), nullptr);
  EXPECT_EQ(ipv6_.Owner(kIpProtoIcmpv6), nullptr);
  EXPECT_EQ(InterfaceBroker::GetInterface(282, 37), nullptr);
  EXPECT_EQ(InterfaceBroker::GetInterface(282, 39), nullptr);
  EXPECT_EQ(w->RefCount(), 1u);  // the rule went with the thread
  icmp_ = nullptr;
}

// Another layer's entry under the same number stays when icmp leaves.
TEST_F(IcmpTest, LeavingKeepsAnotherLayersEntry) {
  lyx::intrusive_ptr<Watcher> other(new (kLocalPool) Watcher());
  ASSERT_TRUE(ip_.Erase(1, icmp_));
  ASSERT_TRUE(ip_.Insert(1, InspectorCallback(other.get())));
  PluginEntries<IcmpInspector>::DestroyInstance();
  EXPECT_EQ(ip_.Owner(kIpProtoIcmp), other.get());
  ip_.Clear();
  icmp_ = nullptr;
}

TEST_F(IcmpTest, EchoRequestIsNamedIcmpAndPublishesTypeAndCode) {
  CollectAttributes();
  ASSERT_TRUE(SubscribeAttribute("icmp.type"));
  ASSERT_TRUE(SubscribeAttribute("icmp.code"));
  EXPECT_EQ(Echo(kClient, kServer, false, 1, 1), kDone);
  EXPECT_EQ(Names(), std::vector<std::string>{"ICMP"});
  EXPECT_EQ(Current(), "ICMP");
  EXPECT_EQ(attrs_, (std::vector<Attr>{{"icmp.type", {8}}, {"icmp.code", {0}}}));
  // ICMPv6 names have other attributes, which nobody asked for here.
  attrs_.clear();
  conn_ = new (kLocalPool) Conn();
  EXPECT_EQ(Echo(kClient6, kServer6, false, 1, 1), kDone);
  EXPECT_EQ(Names(), std::vector<std::string>{"ICMPV6"});
  EXPECT_TRUE(attrs_.empty());
  UnsubscribeAttribute("icmp.type");
  UnsubscribeAttribute("icmp.code");
  EXPECT_EQ(Echo(kClient, kServer, true, 1, 1), kDone);
  EXPECT_TRUE(attrs_.empty());
}

TEST_F(IcmpTest, Icmpv6EchoIsNamedIcmpv6AndPublishesItsOwnAttributes) {
  CollectAttributes();
  ASSERT_TRUE(SubscribeAttribute("icmpv6.type"));
  ASSERT_TRUE(SubscribeAttribute("icmpv6.code"));
  EXPECT_EQ(Echo(kClient6, kServer6, true, 1, 1), kDone);
  EXPECT_EQ(Names(), std::vector<std::string>{"ICMPV6"});
  EXPECT_EQ(Current(), "ICMPV6");
  EXPECT_EQ(attrs_, (std::vector<Attr>{{"icmpv6.type", {129}}, {"icmpv6.code", {0}}}));
  UnsubscribeAttribute("icmpv6.type");
  UnsubscribeAttribute("icmpv6.code");
}

TEST_F(IcmpTest, HeadersShorterThanEightBytesAreMalformedAndNeverRead) {
  CollectAttributes();
  ASSERT_TRUE(SubscribeAttribute("icmp."));
  ASSERT_TRUE(SubscribeAttribute("icmpv6."));
  lyx::intrusive_ptr<Watcher> any(new (kLocalPool) Watcher());
  ASSERT_TRUE(events_->AddAnyRule(InspectorCallback(any.get()), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed));
  const Bytes echo = pktbuild::IcmpEcho(kClient, kServer, false, 1, 1, {});  // 8 bytes
  ASSERT_EQ(echo.size(), 8u);
  Bytes behind(27, 0x45);
  for (size_t i = 0; i < 7; ++i) behind[20 + i] = echo[i];
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t offset;
  };
  const Case cases[] = {
      {"seven bytes", Bytes(echo.begin(), echo.begin() + 7), 0},
      {"one byte", Bytes(1, 8), 0},
      {"nothing", Bytes(), 0},
      {"seven bytes behind twenty", behind, 20},
      {"offset at the end", echo, 8},
      {"offset past the end", echo, 12},
  };
  for (uint8_t number : {uint8_t{1}, uint8_t{58}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (number == 1 ? " icmp" : " icmpv6"));
      ClearError();
      Bytes exact(c.bytes);  // exactly the case's bytes on the heap
      const pktbuild::Address& a = number == 1 ? kClient : kClient6;
      EXPECT_EQ(Deliver(number == 1 ? ip_ : ipv6_, number, exact, c.offset, a, a), kMalformed);
      EXPECT_EQ(LastError(), 22);
      EXPECT_TRUE(conn_->app_stack.empty());
    }
  }
  EXPECT_TRUE(attrs_.empty());
  EXPECT_EQ(any->calls, 0);
  // Eight bytes exactly are a header.
  EXPECT_EQ(Deliver(ip_, 1, echo, 0, kClient, kServer), kDone);
  EXPECT_EQ(any->calls, 1);
  UnsubscribeAttribute("icmp.");
  UnsubscribeAttribute("icmpv6.");
}

TEST_F(IcmpTest, RuleValuesAreFourLowerCaseHexDigits) {
  struct Case {
    uint8_t type, code;
    const char* value;
  };
  const Case cases[] = {{3, 13, "030d"}, {0, 0, "0000"}, {8, 0, "0800"}, {128, 0, "8000"}, {255, 171, "ffab"}};
  for (const Case& c : cases) {
    char out[5];
    IcmpInspector::TypeAndCode(c.type, c.code, out);
    EXPECT_STREQ(out, c.value);
  }
}

TEST_F(IcmpTest, RulesPutTheirCallbackOnTheChainOfMatchingPackets) {
  lyx::intrusive_ptr<Watcher> request(new (kLocalPool) Watcher()), reply(new (kLocalPool) Watcher()),
      any(new (kLocalPool) Watcher());
  ASSERT_TRUE(events_->AddRule(8, 0, InspectorCallback(request.get()), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed));
  ASSERT_TRUE(events_->AddRule(0, 0, InspectorCallback(reply.get()), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed));
  ASSERT_TRUE(events_->AddAnyRule(InspectorCallback(any.get()), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed));
  EXPECT_EQ(icmp_->store()->RuleCount(), 3u);

  EXPECT_EQ(Echo(kClient, kServer, false, 1, 1), kDone);
  EXPECT_EQ(request->calls, 1);
  EXPECT_EQ(reply->calls, 0);
  EXPECT_EQ(any->calls, 1);
  EXPECT_EQ(request->parent, static_cast<ParentDpi*>(icmp_));
  EXPECT_EQ(request->offset, 20u);  // at the ICMP header
  EXPECT_EQ(icmp_->GetProtocolId(), icmp_->icmp_id());

  EXPECT_EQ(Echo(kClient, kServer, true, 1, 1), kDone);
  EXPECT_EQ(reply->calls, 1);
  EXPECT_EQ(any->calls, 2);

  events_->RemoveRule(8, 0, InspectorCallback(request.get()));
  events_->RemoveAnyRule(InspectorCallback(any.get()));
  events_->RemoveRule(0, 0, InspectorCallback(any.get()));  // not its rule: nothing
  EXPECT_EQ(icmp_->store()->RuleCount(), 1u);
  EXPECT_EQ(Echo(kClient, kServer, false, 1, 2), kDone);
  EXPECT_EQ(request->calls, 1);
  EXPECT_EQ(any->calls, 2);
}

// One store, one key form: a rule for (128, 0) sees ICMPv6 echo requests,
// with the icmp inspector (naming ICMP) as parent.
TEST_F(IcmpTest, Icmpv6PacketsMatchTheSameRules) {
  lyx::intrusive_ptr<Watcher> w(new (kLocalPool) Watcher());
  ASSERT_TRUE(events_->AddRule(128, 0, InspectorCallback(w.get()), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed));
  EXPECT_EQ(Echo(kClient6, kServer6, false, 1, 1), kDone);
  EXPECT_EQ(w->calls, 1);
  EXPECT_EQ(w->offset, 40u);
  EXPECT_EQ(w->parent->GetProtocolId(), icmp_->icmp_id());
}

TEST_F(IcmpTest, ChainRunsOnWhileAnswersAreNoMatchOrMoreData) {
  struct Case {
    uint32_t first_answer;
    int second_calls;
  };
  const Case cases[] = {{kNoMatch, 1}, {kMoreData, 1}, {kDone, 0}, {kKeep, 0}, {kMalformed, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_answer);
    lyx::intrusive_ptr<Watcher> first(new (kLocalPool) Watcher(c.first_answer)), second(new (kLocalPool) Watcher(kDone));
    ASSERT_TRUE(events_->AddAnyRule(InspectorCallback(second.get()), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed));
    ASSERT_TRUE(events_->AddRule(8, 0, InspectorCallback(first.get()), kPriorityCustom, SyncEventId::None, 0, kExpiryFixed));
    EXPECT_EQ(Echo(kClient, kServer, false, 1, 1), kDone);  // whatever the callbacks say
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, c.second_calls);
    events_->RemoveAnyRule(InspectorCallback(second.get()));
    events_->RemoveRule(8, 0, InspectorCallback(first.get()));
  }
}

TEST_F(IcmpTest, EchoReplyOfARegisteredServerIsNamedAfterItsProtocol) {
  RegisterProtocol("TUNNEL");
  const int32_t tunnel = GetProtocolId("TUNNEL");
  ASSERT_TRUE(events_->RegisterServer(ToIpAddr(kServer), tunnel));
  EXPECT_EQ(EchoOnNewConn(kClient, kServer, false, 77, 1), kDone);
  EXPECT_EQ(Names(), std::vector<std::string>{"ICMP"});  // records (77, 1)
  EXPECT_EQ(EchoOnNewConn(kServer, kClient, true, 77, 1), kDone);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ICMP", "TUNNEL"}));
  EXPECT_EQ(Current(), "TUNNEL");
  // Another sequence is not named, and becomes the recorded one.
  EXPECT_EQ(EchoOnNewConn(kServer, kClient, true, 77, 2), kDone);
  EXPECT_EQ(Names(), std::vector<std::string>{"ICMP"});
  EXPECT_EQ(EchoOnNewConn(kClient, kServer, false, 77, 2), kDone);
  EXPECT_EQ(Current(), "TUNNEL");
  // Another identifier neither matches nor is recorded.
  EXPECT_EQ(EchoOnNewConn(kClient, kServer, false, 78, 2), kDone);
  EXPECT_EQ(Names(), std::vector<std::string>{"ICMP"});
  EXPECT_EQ(EchoOnNewConn(kServer, kClient, true, 77, 2), kDone);
  EXPECT_EQ(Current(), "TUNNEL");
}

TEST_F(IcmpTest, IdentifierOrSequenceZeroNeverMatches) {
  struct Case {
    uint16_t id, seq;
  };
  for (const Case& c : {Case{0, 5}, Case{5, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.id * 100000 + c.seq);
    ASSERT_TRUE(events_->RegisterServer(ToIpAddr(kServer), 9));
    EXPECT_EQ(icmp_->MatchServer(ToIpAddr(kServer), c.id, c.seq), 0);
    EXPECT_EQ(icmp_->MatchServer(ToIpAddr(kServer), c.id, c.seq), 0);
    ASSERT_TRUE(events_->UnregisterServer(ToIpAddr(kServer)));
  }
}

TEST_F(IcmpTest, OnlyIcmpEchoesAreTestedForTunnels) {
  ASSERT_TRUE(events_->RegisterServer(ToIpAddr(kServer), 9));
  ASSERT_TRUE(events_->RegisterServer(ToIpAddr(kServer6), 9));
  // ICMPv6 echoes are never looked up.
  EchoOnNewConn(kClient6, kServer6, false, 3, 3);
  EchoOnNewConn(kServer6, kClient6, true, 3, 3);
  EXPECT_EQ(Names(), std::vector<std::string>{"ICMPV6"});
  // Neither are other ICMP types: a timestamp request with id/seq bytes.
  Bytes ts = pktbuild::IcmpEchoPacket(kClient, kServer, false, 3, 3, {});
  ts[20] = 13;
  conn_ = new (kLocalPool) Conn();
  Deliver(ip_, 1, ts, 20, kClient, kServer);
  EXPECT_EQ(icmp_->MatchServer(ToIpAddr(kServer), 3, 3), 0);  // nothing was recorded
}

TEST_F(IcmpTest, ACallbackNamingAnotherProtocolPreventsTheTunnelTest) {
  RegisterProtocol("OTHER");
  lyx::intrusive_ptr<Watcher> w(new (kLocalPool) Watcher());
  w->push = GetProtocolId("OTHER");
  ASSERT_TRUE(events_->AddRule(0, 0, InspectorCallback(w.get()), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed));
  ASSERT_TRUE(events_->RegisterServer(ToIpAddr(kServer), 9));
  EchoOnNewConn(kClient, kServer, false, 4, 4);
  EchoOnNewConn(kServer, kClient, true, 4, 4);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ICMP", "OTHER"}));
}

TEST_F(IcmpTest, RegisteringAgainKeepsTheFirstProtocol) {
  ASSERT_TRUE(events_->RegisterServer(ToIpAddr(kServer), 5));
  ASSERT_TRUE(events_->RegisterServer(ToIpAddr(kServer), 6));
  EXPECT_EQ(icmp_->server_count(), 1u);
  EXPECT_EQ(icmp_->MatchServer(ToIpAddr(kServer), 1, 1), 0);
  EXPECT_EQ(icmp_->MatchServer(ToIpAddr(kServer), 1, 1), 5);
  EXPECT_TRUE(events_->UnregisterServer(ToIpAddr(kServer)));
  EXPECT_FALSE(events_->UnregisterServer(ToIpAddr(kServer)));
  EXPECT_EQ(icmp_->MatchServer(ToIpAddr(kServer), 1, 1), 0);
}

TEST_F(IcmpTest, ServersGoThirtySecondsAfterTheirLastEcho) {
  ASSERT_TRUE(events_->RegisterServer(ToIpAddr(kServer), 5));
  SetThreadClock(1020 * kSecond);
  EXPECT_EQ(icmp_->MatchServer(ToIpAddr(kServer), 1, 1), 0);  // an echo at 1020 s keeps it
  SetThreadClock(1050 * kSecond);
  EXPECT_EQ(icmp_->MatchServer(ToIpAddr(kServer), 1, 1), 5);
  SetThreadClock(1081 * kSecond);
  EXPECT_EQ(icmp_->MatchServer(ToIpAddr(kClient), 1, 1), 0);  // any lookup purges
  EXPECT_EQ(icmp_->server_count(), 0u);
  // A clock that went back does not age an entry.
  ASSERT_TRUE(events_->RegisterServer(ToIpAddr(kServer), 5));
  SetThreadClock(900 * kSecond);
  EXPECT_TRUE(events_->RegisterServer(ToIpAddr(kClient), 5));
  EXPECT_EQ(icmp_->server_count(), 2u);
}

// A server registered from a replicated event carries its poster's time,
// which may be earlier than that of a server already behind it: past its
// 30 s it is not matched, though the purge stops at the live one before it.
TEST_F(IcmpTest, AServerPastItsTimeIsGoneWhereverItLies) {
  ASSERT_TRUE(events_->RegisterServer(ToIpAddr(kServer6), 5));  // at 1000 s
  SetThreadClock(990 * kSecond);                                 // a slower poster's time
  ASSERT_TRUE(events_->RegisterServer(ToIpAddr(kServer), 5));
  SetThreadClock(1025 * kSecond);
  EXPECT_EQ(icmp_->MatchServer(ToIpAddr(kServer), 1, 1), 0);
  EXPECT_EQ(icmp_->MatchServer(ToIpAddr(kServer), 1, 1), 0) << "matched a server idle for 35 s";
  EXPECT_EQ(icmp_->server_count(), 1u);
}

TEST_F(IcmpTest, TheServerTableHoldsAtMost32768AfterAPurge) {
  const uint32_t n = IcmpInspector::kMaxServers + 2;
  const uint64_t evicted = TotalTableEvictions();
  for (uint32_t i = 1; i <= n; ++i) ASSERT_TRUE(events_->RegisterServer(IpAddr(0, 0x0A000000u + i), 1));
  EXPECT_EQ(icmp_->server_count(), IcmpInspector::kMaxServers + 1);
  EXPECT_EQ(icmp_->MatchServer(IpAddr(0, 1), 1, 1), 0);
  EXPECT_EQ(icmp_->server_count(), IcmpInspector::kMaxServers);
  EXPECT_EQ(TotalTableEvictions() - evicted, 2u);
  // The least recently used went first.
  EXPECT_FALSE(events_->UnregisterServer(IpAddr(0, 0x0A000001)));
  EXPECT_FALSE(events_->UnregisterServer(IpAddr(0, 0x0A000002)));
  EXPECT_TRUE(events_->UnregisterServer(IpAddr(0, 0x0A000003)));
}

TEST_F(IcmpTest, WithoutAConnectionNothingIsNamed) {
  Bytes p = pktbuild::IcmpEchoPacket(kClient, kServer, false, 1, 1, {});
  PktInfo packet(p.data(), static_cast<uint32_t>(p.size()), 20, nullptr);
  Tuple tuple;
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(icmp_->InspectIcmp4(nullptr, packet, tuple, none), kNoMatch);
}

// A thread whose start fails leaves nothing behind.
TEST(IcmpStart, AllocationFailuresAtStartLeaveNoInstance) {
  InitOnce();
  int64_t before = testing::LiveHeapBytes();
  for (uint32_t fail = 1; fail <= 4; ++fail) {
    SCOPED_TRACE(fail);
    FailNextAllocations(fail);
    bool created = PluginEntries<IcmpInspector>::CreateInstance();
    FailNextAllocations(0);
    EXPECT_EQ(created, ThreadInstance<IcmpInspector>() != nullptr);
    PluginEntries<IcmpInspector>::DestroyInstance();
    EXPECT_EQ(ThreadInstance<IcmpInspector>(), nullptr);
    EXPECT_EQ(testing::LiveHeapBytes(), before);
  }
}

// The store's event 108 on two workers: a single-use rule added on each
// thread with event 108 ends on both when one thread's echo uses it.
TEST(IcmpRuleStore, EventOneHundredEightReachesTheStoreOfEveryThread) {
  InitOnce();
  int64_t before = testing::LiveHeapBytes();
  {
    testing::TestWorkers pool(2);
    std::atomic<int> failures{0};
    IpProtocolDemux demux[2];
    lyx::intrusive_ptr<Watcher> watchers[2];
    pool.RunOnAll([&](unsigned i) {
      SetThreadClock(1000 * kSecond);
      InterfaceBroker::RegisterInterface(kModuleIp, kIfaceDemux, &demux[i]);
      if (!PluginEntries<IcmpInspector>::CreateInstance() || !PluginEntries<IcmpInspector>::RegisterInterfaces() ||
          !PluginEntries<IcmpInspector>::BindInstance())
        ++failures;
      auto* events = InterfaceBroker::Get<IRegisterIcmpEvent>(IRegisterIcmpEvent::kModule, IRegisterIcmpEvent::kInterface);
      watchers[i] = new (kLocalPool) Watcher(kDone);  // takes the echo: its single-use rule ends
      if (!events || !events->AddRule(8, 0, InspectorCallback(watchers[i].get()), kPriorityDefault,
                                      kIcmpRulesEvent, 100, kExpirySingleUse))
        ++failures;
    });
    ASSERT_EQ(failures, 0);
    pool.RunOnAll([&](unsigned i) {
      if (i != 0) return;
      Bytes p = pktbuild::IcmpEchoPacket(kClient, kServer, false, 1, 1, {});
      PktInfo packet(p.data(), static_cast<uint32_t>(p.size()), 20, nullptr);
      Tuple tuple;
      lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
      const InspectorCallback* entry = demux[0].Find(1);
      if (!entry || (*entry)(nullptr, packet, tuple, conn) != kDone) ++failures;
    });
    for (int round = 0; round < 3; ++round) pool.RunOnAll([](unsigned) {});
    std::atomic<int> left{0}, calls{0};
    pool.RunOnAll([&](unsigned i) {
      left += static_cast<int>(ThreadInstance<IcmpInspector>()->store()->RuleCount());
      calls += watchers[i]->calls;
      PluginEntries<IcmpInspector>::DestroyInstance();
      InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceDemux, &demux[i]);
      watchers[i].reset();
      SetThreadClock(0);
    });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(left, 0);
    pool.Stop();
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

}  // namespace
}  // namespace icmp
}  // namespace zorv

// The UDP layer driven directly: datagrams built by hand, handed to the
// thread instance with a record at the UDP header, a rule store with a
// recording child under the IP and port rule store (kModuleIp,
// kIfaceIpPortRules).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/port_map_support.h"
#include "engine_fixture.h"
#include "udp_inspector.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/port_map.h"
#include "zorv/protocol.h"
#include "framework/protocol_demux.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

// A child that records what it is handed and answers a set word.
struct Recorder : Inspector {
  struct Seen {
    uint8_t direction;
    std::string payload;
    uint16_t sport;
  };
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    seen.push_back({conn->GetDirection(),
                    std::string(reinterpret_cast<const char*>(packet.data + packet.offset), packet.Remaining()),
                    tuple.sport});
    parents.push_back(parent);
    return answer;
  }
  void OnEvent(lyx::intrusive_ptr<Conn>&, int) override { ++events; }
  uint32_t answer = kMoreData;
  std::vector<Seen> seen;
  std::vector<ParentDpi*> parents;
  int events = 0;
};

// Ports, a length field, and the payload.
std::string Datagram(uint16_t sport, uint16_t dport, const std::string& payload, int length_field = -1) {
  uint32_t length = length_field < 0 ? static_cast<uint32_t>(8 + payload.size()) : static_cast<uint32_t>(length_field);
  std::string d(8, '\0');
  d[0] = static_cast<char>(sport >> 8);
  d[1] = static_cast<char>(sport);
  d[2] = static_cast<char>(dport >> 8);
  d[3] = static_cast<char>(dport);
  d[4] = static_cast<char>(length >> 8);
  d[5] = static_cast<char>(length);
  return d + payload;
}

const IpAddr kClient(0, 0x0A000001);
const IpAddr kServer(0, 0x0A000002);
constexpr uint16_t kChildPort = 7777;

class UdpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetThreadClock(1000ull * 1000000);
    UdpInspector::InitPlugin();
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, store.get()));
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceDemux, &demux));
    ASSERT_TRUE(AddPortRule(store.get(), kTransportUdp, recorder.get(), kChildPort));
    if (with_port_map)
      InterfaceBroker::RegisterInterface(kModulePortTable, kIfacePortMap, static_cast<IPortMap*>(&port_map));
    ASSERT_TRUE(PluginEntries<UdpInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<UdpInspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<UdpInspector>::BindInstance());
    udp = ThreadInstance<UdpInspector>();
    ASSERT_NE(udp, nullptr);
  }
  void TearDown() override {
    PluginEntries<UdpInspector>::DestroyInstance();
    RemovePortRule(store.get(), kTransportUdp, recorder.get(), kChildPort);
    InterfaceBroker::UnregisterInterface(kModulePortTable, kIfacePortMap, static_cast<IPortMap*>(&port_map));
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceDemux, &demux);
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, store.get());
    SetThreadClock(0);
  }

  // Hands one datagram to the instance as the IP layer would: the record at
  // the UDP header, the addresses and protocol in the tuple, the thread's
  // classification connection as the reference.
  uint32_t Send(const IpAddr& from, const IpAddr& to, const std::string& bytes) {
    last = bytes;
    PktInfo packet(reinterpret_cast<const uint8_t*>(last.data()), static_cast<uint32_t>(last.size()), 0, nullptr);
    tuple = Tuple();
    tuple.src = from;
    tuple.dst = to;
    tuple.proto = kTransportUdp;
    ref = classification;
    return udp->Inspect(nullptr, packet, tuple, ref);
  }
  uint32_t Request(const std::string& payload, uint16_t sport = 40000, uint16_t dport = kChildPort) {
    return Send(kClient, kServer, Datagram(sport, dport, payload));
  }
  uint32_t Reply(const std::string& payload, uint16_t sport = kChildPort, uint16_t dport = 40000) {
    return Send(kServer, kClient, Datagram(sport, dport, payload));
  }
  static void At(double sec) { SetThreadClock(static_cast<uint64_t>(sec * 1000000)); }

  bool with_port_map = false;
  testing::FakePortMap port_map{kTransportUdp};
  IpProtocolDemux demux;
  lyx::intrusive_ptr<IpPortRuleStore> store{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<Recorder> recorder{new (kLocalPool) Recorder()};
  lyx::intrusive_ptr<Conn> classification{new (kLocalPool) Conn()};
  lyx::intrusive_ptr<Conn> ref;
  UdpInspector* udp = nullptr;
  Tuple tuple;
  std::string last;
};

TEST_F(UdpTest, RequestAndReplyAreOneConnection) {
  EXPECT_EQ(Request("ask"), kMoreData);
  Conn* first = ref.get();
  ASSERT_NE(first, classification.get());
  EXPECT_EQ(first->GetDirection(), 0);
  EXPECT_EQ(first->app_stack.Current(), GetProtocolId("UDP"));
  EXPECT_EQ(Reply("answer"), kMoreData);
  EXPECT_EQ(ref.get(), first);
  EXPECT_EQ(first->GetDirection(), 1);
  EXPECT_EQ(udp->table().count(), 1u);
  EXPECT_EQ(udp->counter(UdpInspector::kFlowAlloc), 1u);
  EXPECT_EQ(udp->counter(UdpInspector::kFlowLookup), 1u);
  ASSERT_EQ(recorder->seen.size(), 2u);
  EXPECT_EQ(recorder->seen[0].direction, 0);
  EXPECT_EQ(recorder->seen[0].payload, "ask");
  EXPECT_EQ(recorder->seen[1].direction, 1);
  EXPECT_EQ(recorder->seen[1].payload, "answer");
  EXPECT_EQ(recorder->seen[1].sport, kChildPort);  // the ports written into the tuple
  // The connection is the child's parent, and it answers as UDP.
  ASSERT_NE(recorder->parents[0], nullptr);
  EXPECT_EQ(recorder->parents[0]->GetProtocolId(), GetProtocolId("UDP"));
  EXPECT_EQ(first->GetIpProtocol(), kTransportUdp);
  // Another protocol number on the same addresses is another connection.
  Tuple other = first->GetTuple();
  other.proto = 6;
  EXPECT_EQ(udp->Find(other), nullptr);
}

TEST_F(UdpTest, DatagramsOfOneDirectionFollowEachOther) {
  Request("one");
  Request("two");
  Request("");
  ASSERT_EQ(recorder->seen.size(), 2u);
  EXPECT_EQ(recorder->seen[1].payload, "two");
  EXPECT_EQ(ref->buffers[0].End(), 6u);
}

TEST_F(UdpTest, EmptyDatagramMakesTheConnectionButNoChain) {
  EXPECT_EQ(Request(""), 1u);
  Conn* c = ref.get();
  EXPECT_EQ(udp->table().count(), 1u);
  EXPECT_TRUE(recorder->seen.empty());
  EXPECT_TRUE(static_cast<UdpDpi*>(c)->chain().empty());
  // The first payload, here the reply's, builds it.
  Reply("x");
  EXPECT_EQ(recorder->seen.size(), 1u);
}

// Conversations (two datagrams: established) keep the idle timeout.
TEST_F(UdpTest, IdleConnectionsGoAtTheNextInsertionOnTheCaptureClock) {
  EXPECT_EQ(udp->table().timeout(), 300u);  // the default applied at bind
  auto converse = [&](const char* text, uint16_t port) {
    Request(text, port);
    Reply(text, kChildPort, port);
  };
  At(1000.5);
  converse("a", 40000);
  At(1300.999);
  converse("b", 40001);
  EXPECT_EQ(udp->table().count(), 2u);  // 300 whole seconds from 1000
  At(1301.0);
  converse("c", 40002);
  EXPECT_EQ(udp->table().count(), 2u);  // the first went
  EXPECT_EQ(udp->table().expirations(), 1u);
  // A packet keeps a connection alive.
  At(1500);
  Request("b again", 40001);
  At(1602);
  converse("d", 40003);
  EXPECT_EQ(udp->table().count(), 2u);  // 40002 went, 40001 stays
  Tuple t;
  t.src = kClient;
  t.dst = kServer;
  t.sport = 40001;
  t.dport = kChildPort;
  t.proto = kTransportUdp;
  EXPECT_NE(udp->Find(t), nullptr);
  EXPECT_EQ(udp->table().young_count(), 0u);
  // Timeout 0: nothing is ever swept.
  ASSERT_TRUE(Configuration::Update("udp.timeout", "0"));
  EXPECT_EQ(udp->table().timeout(), 0u);
  At(100000);
  converse("e", 40004);
  EXPECT_EQ(udp->table().count(), 3u);
  ASSERT_TRUE(Configuration::Update("udp.timeout", "300"));
}

// By default a conversation of one datagram keeps the idle timeout: one-way
// datagrams 40 s apart stay one conversation.
TEST_F(UdpTest, OneWayDatagramsFortySecondsApartStayOneConversation) {
  EXPECT_EQ(udp->table().young_timeout(), 0u);
  for (int i = 0; i < 4; ++i) {
    At(3000 + 40 * i);
    Request("<13>syslog line", 41100);
  }
  EXPECT_EQ(udp->table().count(), 1u);
  EXPECT_EQ(udp->table().young_expirations(), 0u);
  At(3000 + 40 * 3 + 301);
  Request("other", 41101);
  EXPECT_EQ(udp->table().count(), 1u);  // 300 s after its last datagram the first went
}

// Set, "udp.one_packet_timeout" ends a datagram nobody answers after that
// many seconds, while an answered one stays; a second datagram in the same
// direction also makes a conversation.
TEST_F(UdpTest, OnePacketConversationsGoAfterTheShortTimeoutWhenSet) {
  ASSERT_TRUE(Configuration::Update("udp.one_packet_timeout", "30"));
  EXPECT_EQ(udp->table().young_timeout(), 30u);
  At(2000);
  Request("unanswered", 41000);
  Request("answered", 41001);
  Reply("yes", kChildPort, 41001);
  Request("twice", 41002);
  At(2010);
  Request("twice again", 41002);
  EXPECT_EQ(udp->table().young_count(), 1u);
  At(2030.999);
  Request("probe", 41003);  // 30 whole seconds after 2000: still there
  EXPECT_EQ(udp->table().count(), 4u);
  At(2031);
  Request("later", 41004);
  EXPECT_EQ(udp->table().count(), 4u);  // 41000 went; 41003 and 41004 are young
  EXPECT_EQ(udp->table().young_expirations(), 1u);
  Tuple t;
  t.src = kClient;
  t.dst = kServer;
  t.sport = 41000;
  t.dport = kChildPort;
  t.proto = kTransportUdp;
  EXPECT_EQ(udp->Find(t), nullptr);
  t.sport = 41001;
  EXPECT_NE(udp->Find(t), nullptr);
  t.sport = 41002;
  EXPECT_NE(udp->Find(t), nullptr);
  ASSERT_TRUE(Configuration::Update("udp.one_packet_timeout", "0"));  // the idle timeout then
  EXPECT_EQ(udp->table().young_timeout(), 0u);
}

TEST_F(UdpTest, MalformedDatagramsAreRefusedWithoutAConnection) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"seven bytes", Datagram(1, kChildPort, "").substr(0, 7)},
      {"nothing", std::string()},
      {"length field under 8", Datagram(1, kChildPort, "abcd", 7)},
      {"length field 0", Datagram(1, kChildPort, "abcd", 0)},
      {"length field past the capture", Datagram(1, kChildPort, "abcd", 13)},
      {"length field far past the capture", Datagram(1, kChildPort, "abcd", 0xFFFF)},
  };
  uint64_t trunc = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Send(kClient, kServer, c.bytes), kMalformed);
    EXPECT_EQ(LastError(), 22);
    EXPECT_EQ(udp->counter(UdpInspector::kRxTrunc), ++trunc);
  }
  EXPECT_EQ(udp->table().count(), 0u);
  EXPECT_TRUE(recorder->seen.empty());
  EXPECT_TRUE(classification->app_stack.empty());
  // No connection reference at all.
  last = Datagram(1, kChildPort, "abcd");
  PktInfo packet(reinterpret_cast<const uint8_t*>(last.data()), static_cast<uint32_t>(last.size()), 0, nullptr);
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(udp->Inspect(nullptr, packet, tuple, none), kMalformed);
  EXPECT_EQ(udp->counter(UdpInspector::kRxPackets), 7u);
}

TEST_F(UdpTest, PayloadEndsWhereTheLengthFieldSays) {
  Send(kClient, kServer, Datagram(40000, kChildPort, "data", 12) + "pad");
  ASSERT_EQ(recorder->seen.size(), 1u);
  EXPECT_EQ(recorder->seen[0].payload, "data");
}

TEST_F(UdpTest, DatagramsBeyond64KiBArriveWhole) {
  // A jumbogram (length field 0) and an offloaded capture (any field): the
  // field cannot describe them, the captured bytes stand.
  std::string big(70000, 'j');
  Send(kClient, kServer, Datagram(40000, kChildPort, big, 0));
  ASSERT_EQ(recorder->seen.size(), 1u);
  EXPECT_EQ(recorder->seen[0].payload.size(), big.size());
  Send(kClient, kServer, Datagram(40000, kChildPort, big, 1234));
  ASSERT_EQ(recorder->seen.size(), 2u);
  EXPECT_EQ(recorder->seen[1].payload.size(), big.size());
  EXPECT_EQ(ref->buffers[0].End(), 2u * big.size());
}

TEST_F(UdpTest, CustomRuleNamesTheConnection) {
  ASSERT_TRUE(RegisterProtocol("CUSTOMX"));
  int32_t id = GetProtocolId("CUSTOMX");
  Inspector* handle = nullptr;
  EXPECT_EQ(udp->AddCustomRule("not a rule", id, handle), ICustomClassify::kInvalid);
  ASSERT_EQ(udp->AddCustomRule("5000-5001", id, handle), ICustomClassify::kOk);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Request("hello", 40000, 5001), kDone);
  EXPECT_EQ(ref->app_stack.Current(), id);
  // The custom rule runs before the port rule of the same connection.
  EXPECT_EQ(Request("x", 40010, 5000), kDone);
  EXPECT_EQ(ref->app_stack.Current(), id);
  EXPECT_EQ(udp->RemoveCustomRule("5000-5001", id, handle), ICustomClassify::kOk);
  EXPECT_EQ(Request("again", 40020, 5000), kDone);  // no rule: an empty chain, nothing waits
  EXPECT_EQ(ref->app_stack.Current(), GetProtocolId("UDP"));
  // Through the published interface and a TCP-only text.
  auto* custom = InterfaceBroker::Get<ICustomClassify>(kModuleUdp, kIfaceCustomClassify);
  ASSERT_EQ(custom, static_cast<ICustomClassify*>(udp));
  ASSERT_EQ(custom->AddCustomRule("6:6000", id, handle), ICustomClassify::kOk);
  EXPECT_EQ(Request("udp anyway", 40030, 6000), kDone);  // udp's rules are protocol 17
  EXPECT_EQ(ref->app_stack.Current(), id);
  custom->RemoveCustomRule("6:6000", id, handle);
}

TEST_F(UdpTest, EndOfConnectionRemovesItFromTheTable) {
  recorder->answer = kEndConnection;
  // The policy has no bit for kEndConnection, so the state word the layer
  // answers is kDone; the connection has left the table all the same.
  EXPECT_EQ(Request("bye"), kDone);
  Conn* ended = ref.get();
  EXPECT_EQ(udp->table().count(), 0u);
  EXPECT_EQ(static_cast<UdpDpi*>(ended)->cache_position, nullptr);
  EXPECT_EQ(udp->counter(UdpInspector::kFlowDpiFirst), 1u);  // done after one piece
  // The next datagram starts a new connection.
  recorder->answer = kDone;
  EXPECT_EQ(Request("hello"), kDone);
  EXPECT_EQ(udp->counter(UdpInspector::kFlowAlloc), 2u);
  EXPECT_EQ(udp->counter(UdpInspector::kFlowDpiFirst), 2u);
}

TEST_F(UdpTest, ClassifiedAfterSeveralPiecesCountsByPieces) {
  for (int i = 0; i < 3; ++i) Request("more");
  recorder->answer = kDone;
  Reply("done");
  EXPECT_EQ(udp->counter(static_cast<UdpInspector::Counter>(3)), 1u);  // udp_flow_dpi_4
}

TEST_F(UdpTest, WithoutMemoryTheCallersConnectionIsNamedUdp) {
  FailNextAllocations(1);  // the connection object
  EXPECT_EQ(Request("x"), kDone);
  FailNextAllocations(0);
  EXPECT_EQ(LastError(), kErrorNoMemory);
  EXPECT_EQ(ref.get(), classification.get());
  EXPECT_EQ(classification->state, kDone);
  EXPECT_EQ(classification->app_stack.Current(), GetProtocolId("UDP"));
  EXPECT_TRUE(recorder->seen.empty());
  EXPECT_EQ(udp->counter(UdpInspector::kFlowDefault), 1u);
  EXPECT_EQ(udp->table().count(), 0u);
  // With no memory at all nothing is named, and nothing breaks.
  {
    testing::HeapExhausted no_heap;
    EXPECT_EQ(Request("y", 40001), kDone);
  }
  EXPECT_EQ(udp->counter(UdpInspector::kFlowDefault), 2u);
}

TEST_F(UdpTest, ConnectionsOpenedByTheEngine) {
  Tuple t;
  t.src = kClient;
  t.dst = kServer;
  t.sport = 50000;
  t.dport = 53;
  t.proto = kTransportUdp;
  // Not tracked in the table: two objects for one tuple.
  Conn* a = udp->Open(t);
  Conn* b = udp->Open(t);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(udp->Find(t), nullptr);
  udp->Close(a);
  udp->Close(b);
  // Tracked: the second open of the tuple is refused.
  ASSERT_TRUE(Configuration::Update("udp.track_user_conns", "1"));
  Conn* c = udp->Open(t);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(udp->Open(t), nullptr);
  EXPECT_EQ(LastError(), kErrorExists);
  EXPECT_EQ(udp->Find(t), c);
  Tuple back = t.Reversed();
  EXPECT_EQ(udp->Find(back), c);
  EXPECT_EQ(c->GetDirection(), 1);
  // A datagram carrying the connection uses it.
  last = Datagram(53, 50000, "r");
  PktInfo packet(reinterpret_cast<const uint8_t*>(last.data()), static_cast<uint32_t>(last.size()), 0, c);
  tuple = back;
  ref = classification;
  udp->Inspect(nullptr, packet, tuple, ref);
  EXPECT_EQ(ref.get(), c);
  EXPECT_EQ(packet.conn, nullptr);
  udp->Close(c);
  EXPECT_EQ(udp->Find(t), nullptr);
  ASSERT_TRUE(Configuration::Update("udp.track_user_conns", "0"));
}

TEST_F(UdpTest, SettingsAreValidated) {
  struct Case {
    const char* key;
    const char* value;
    bool ok;
  } cases[] = {
      {"udp.track_user_conns", "2", false}, {"udp.track_user_conns", "1", true},
      {"udp.timeout", "12abc", true},       {"udp.timeout", "abc", false},
      {"udp.timeout", "4294967296", false}, {"udp.hash_table_buckets", "1000", true},
      {"udp.other", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    EXPECT_EQ(ValidateUdpSetting(c.key, nullptr, c.value), c.ok);
  }
  ASSERT_TRUE(Configuration::Update("udp.timeout", "12abc"));
  EXPECT_EQ(udp->table().timeout(), 12u);
  ASSERT_TRUE(Configuration::Update("udp.timeout", "300"));
}

TEST_F(UdpTest, DemultiplexerEntryIsOnlyEverOurs) {
  const InspectorCallback* cb = demux.Find(kTransportUdp);
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb->object(), static_cast<Inspector*>(udp));
  udp->ExitThread();
  EXPECT_EQ(demux.Find(kTransportUdp), nullptr);
  // Another layer's entry for 17 stays when udp leaves.
  lyx::intrusive_ptr<Recorder> other(new (kLocalPool) Recorder());
  ASSERT_TRUE(demux.Insert(kTransportUdp, InspectorCallback(other.get())));
  udp->Initialize();
  EXPECT_EQ(demux.Owner(kTransportUdp), other.get());
  udp->ExitThread();
  EXPECT_EQ(demux.Owner(kTransportUdp), other.get());
  demux.Erase(kTransportUdp);
  udp->Initialize();  // for TearDown
}

TEST_F(UdpTest, DumpPrintsTheCacheAndTwentySixCounters) {
  Request("a");
  ::testing::internal::CaptureStdout();
  auto* diag = InterfaceBroker::Get<IDiag>(kModuleUdp, kIfaceDiag);
  ASSERT_NE(diag, nullptr);
  EXPECT_TRUE(diag->Dump());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("UDP Cache Info:\n Cache Size: 1 (Peak:1)\n", 0), 0u) << out;
  size_t counters = 0;
  for (size_t p = out.find(" udp_"); p != std::string::npos; p = out.find(" udp_", p + 1)) ++counters;
  EXPECT_EQ(counters, 26u);
  EXPECT_NE(out.find("0 udp_rx_error\n\n"), std::string::npos);
  EXPECT_NE(out.find("1 udp_rx_packets\n"), std::string::npos);
}

class UdpPortMapTest : public UdpTest {
 protected:
  void SetUp() override {
    with_port_map = true;
    UdpTest::SetUp();
  }
};

TEST_F(UdpPortMapTest, LowerPortIsAskedFirstWhicheverSideSent) {
  ASSERT_TRUE(RegisterProtocol("SIP"));
  port_map.named_port = 5060;
  port_map.named_id = GetProtocolId("SIP");
  Send(kServer, kClient, Datagram(40000, 5060, ""));
  EXPECT_EQ(port_map.asked, (std::vector<uint16_t>{5060}));
  EXPECT_EQ(ref->app_stack.Current(), port_map.named_id);
  EXPECT_EQ(ref->app_stack.Top(), GetProtocolId("UDP"));  // named, not pushed
  port_map.asked.clear();
  Send(kServer, kClient, Datagram(5060, 40001, ""));
  EXPECT_EQ(port_map.asked, (std::vector<uint16_t>{5060}));
  port_map.asked.clear();
  Send(kServer, kClient, Datagram(30000, 40002, ""));
  EXPECT_EQ(port_map.asked, (std::vector<uint16_t>{30000, 40002}));
}

}  // namespace
}  // namespace zorv

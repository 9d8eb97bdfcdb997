// The TCP layer as the IP layer drives it: segments to connections, the
// payload to the child chain in stream order, creation rules, expiry,
// malformed headers, custom rules, interfaces and counters.
#include <string>
#include <vector>

#include "tcp_test_support.h"
#include "zorv/app_pusher.h"
#include "zorv/attribute.h"
#include "zorv/configuration.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using namespace pktbuild;
using testing::Recorder;
using testing::TcpTest;

using TcpInspectorTest = TcpTest;

TEST_F(TcpInspectorTest, HandshakeDataAndCloseReachTheChildAndEndTheConnection) {
  auto child = AddChild(kMoreData);
  lyx::intrusive_ptr<Conn> got;
  Seg(0, F(100, 0, kSyn), "", &got);
  EXPECT_NE(got.get(), caller.get());
  EXPECT_EQ(got->app_stack.Current(), tcp->protocol_id());
  Seg(1, F(500, 101, kSyn | kAck));
  Seg(0, F(101, 501, kAck));
  EXPECT_EQ(Seg(0, F(101, 501, kAck | kPsh), "GET / HTTP/1.1\r\n"), kMoreData);
  EXPECT_EQ(Seg(1, F(501, 117, kAck | kPsh), "HTTP/1.1 200 OK\r\n"), kMoreData);
  EXPECT_EQ(child->seen[0], "GET / HTTP/1.1\r\n");
  EXPECT_EQ(child->seen[1], "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(child->parent, static_cast<ParentDpi*>(static_cast<TcpDpi*>(Find())));
  Seg(0, F(117, 518, kFin | kAck));
  Seg(1, F(518, 118, kFin | kAck));
  ASSERT_NE(Find(), nullptr);
  Seg(0, F(118, 519, kAck));
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(child->events, 1);  // the chain was ended
  EXPECT_EQ(Count(TcpInspector::kFlowAlloc), 1u);
  EXPECT_EQ(Count(TcpInspector::kFlowClean), 1u);
  EXPECT_EQ(Count(TcpInspector::kFlowLookup), 7u);
  EXPECT_EQ(Count(TcpInspector::kFlowTerminated), 1u);
  EXPECT_EQ(Count(TcpInspector::kRxPackets), 8u);
  EXPECT_EQ(tcp->table().count(), 0u);
}

TEST_F(TcpInspectorTest, OutOfOrderAndRetransmittedSegmentsReachTheChildOnceInStreamOrder) {
  auto child = AddChild(kMoreData);
  ASSERT_TRUE(SubscribeAttribute("tcp.retx"));
  ASSERT_TRUE(SubscribeAttribute("tcp.data"));
  struct Seen {
    std::vector<std::string> names;
    std::string data;
  } seen;
  SetAttributeSink(
      [](void* ctx, void*, const char* name, const uint8_t* v, uint64_t n, int32_t, int32_t) {
        auto* s = static_cast<Seen*>(ctx);
        s->names.push_back(name);
        if (std::string(name) == "tcp.data") s->data.append(reinterpret_cast<const char*>(v), n);
      },
      &seen);
  PluginEntries<TcpInspector>::DestroyInstance();  // bind again with the subscriptions in place
  ASSERT_TRUE(PluginEntries<TcpInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<TcpInspector>::BindInstance());
  tcp = ThreadInstance<TcpInspector>();

  Handshake();
  Seg(0, F(111, 501, kAck), "world");   // ahead of a gap: held
  EXPECT_EQ(child->calls, 0);
  Later(5);
  Seg(0, F(101, 501, kAck), "hello");   // fills the gap: both, in order
  Seg(0, F(106, 501, kAck), "12345");
  EXPECT_EQ(child->seen[0], "hello12345world");
  Later(100);
  uint32_t r = Seg(0, F(101, 501, kAck), "hello");  // retransmitted, delivered already
  EXPECT_EQ(child->seen[0], "hello12345world");
  EXPECT_EQ(seen.data, "hello12345world");
  EXPECT_EQ(Count(TcpInspector::kRxRetx), 1u);
  EXPECT_EQ(std::count(seen.names.begin(), seen.names.end(), "tcp.retx"), 1);
  EXPECT_TRUE(r & kKeepAttributes);
  EXPECT_TRUE(Find()->state & kKeepAttributes);
  SetAttributeSink(nullptr, nullptr);
  UnsubscribeAttribute("tcp.retx");
  UnsubscribeAttribute("tcp.data");
}

TEST_F(TcpInspectorTest, SegmentsWithoutAConnectionDependOnTheHandshakeSetting) {
  struct Case {
    const char* name;
    const char* accept;
    uint8_t flags;
    bool creates;
  } cases[] = {
      {"data, handshake required", "0", kAck | kPsh, false},
      {"data, no handshake needed", "1", kAck | kPsh, true},
      {"FIN never creates", "1", kFin | kAck, false},
      {"RST never creates", "1", kRst, false},
      {"SYN always creates", "0", kSyn, true},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(Configuration::Update("tcp.accept_nohandshake", k.accept));
    caller = new (kLocalPool) Conn();
    ++client_port;
    auto child = AddChild(kMoreData);
    ClearError();
    lyx::intrusive_ptr<Conn> got;
    uint32_t r = Seg(0, F(7000, 9000, k.flags), "payload", &got);
    EXPECT_EQ(Find() != nullptr, k.creates) << k.name;
    if (k.creates) continue;
    EXPECT_EQ(r, kDone) << k.name;
    EXPECT_EQ(got.get(), caller.get());
    EXPECT_EQ(caller->state, kDone);
    EXPECT_EQ(caller->app_stack.Current(), tcp->protocol_id());
    EXPECT_EQ(LastError(), 126) << k.name;
  }
  EXPECT_EQ(Count(TcpInspector::kFlowMiss), 3u);
  EXPECT_EQ(Count(TcpInspector::kFlowDefault), 3u);
  EXPECT_EQ(Count(TcpInspector::kFlowAlloc), 2u);
  ASSERT_TRUE(Configuration::Update("tcp.accept_nohandshake", "0"));
}

TEST_F(TcpInspectorTest, MidStreamPickupDeliversFromItsFirstSegment) {
  ASSERT_TRUE(Configuration::Update("tcp.accept_nohandshake", "1"));
  auto child = AddChild(kMoreData);
  Seg(0, F(7000, 9000, kAck | kPsh), "first");
  Seg(1, F(9000, 7005, kAck | kPsh), "reply");
  Seg(0, F(7005, 9005, kAck | kPsh), "second");
  EXPECT_EQ(child->seen[0], "firstsecond");
  EXPECT_EQ(child->seen[1], "reply");
  ASSERT_TRUE(Configuration::Update("tcp.accept_nohandshake", "0"));
}

TEST_F(TcpInspectorTest, ConnectionFirstSeenBySynAckKeepsTheRealClientAsDirectionZero) {
  auto child = AddChild(kMoreData);
  lyx::intrusive_ptr<Conn> got;
  Seg(1, F(500, 101, kSyn | kAck), "", &got);
  TcpDpi* c = Find();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(got.get(), static_cast<Conn*>(c));
  EXPECT_EQ(c->GetDirection(), 1);
  EXPECT_EQ(c->tuple.src, server_ip);  // the stored tuple is the segment's own
  auto it = tcp->table().find(IpTuple(0));
  (void)it;
  Seg(0, F(101, 501, kAck | kPsh), "GET /");
  EXPECT_EQ(c->GetDirection(), 0);
  EXPECT_EQ(child->seen[0], "GET /");
  Seg(1, F(501, 106, kAck | kPsh), "200");
  EXPECT_EQ(child->seen[1], "200");
  EXPECT_EQ(Count(TcpInspector::kFlowClean), 0u);
}

TEST_F(TcpInspectorTest, IdleConnectionsGoOnTheCaptureClockWhenANewOneArrives) {
  ASSERT_TRUE(Configuration::Update("tcp.timeout", "10"));
  auto child = AddChild(kMoreData);
  Handshake();
  Seg(0, F(101, 501, kAck | kPsh), "abc");
  ASSERT_NE(Find(), nullptr);
  Later(10500);
  client_port = 40001;
  Seg(0, F(100, 0, kSyn));  // within 10 s of the last second: nothing goes
  client_port = 40000;
  EXPECT_EQ(tcp->table().count(), 2u);  // (a lookup here would refresh its place in the list)
  Later(1000);
  client_port = 40002;
  Seg(0, F(100, 0, kSyn));
  client_port = 40000;
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(child->events, 1);
  EXPECT_EQ(tcp->table().expirations(), 1u);
  EXPECT_EQ(tcp->table().count(), 2u);
  ASSERT_TRUE(Configuration::Update("tcp.timeout", "3600"));
}

TEST_F(TcpInspectorTest, SynFloodStaysWithinTheIdleWindowAndFreesEverything) {
  ASSERT_TRUE(Configuration::Update("tcp.timeout", "1"));
  const int64_t before = testing::LiveHeapBytes();  // the instance included
  int64_t high = 0;
  for (int second = 0; second < 20; ++second) {
    for (int i = 0; i < 1000; ++i) {
      client_port = static_cast<uint16_t>(1000 + second * 1000 + i);
      Seg(0, F(static_cast<uint32_t>(i), 0, kSyn));
    }
    Later(1000);
    if (second == 4) high = testing::LiveHeapBytes();
  }
  EXPECT_LE(tcp->table().count(), 3000u);
  EXPECT_LE(testing::LiveHeapBytes(), high + high / 2);
  EXPECT_EQ(Count(TcpInspector::kFlowAlloc), 20000u);
  {
    testing::HeapExhausted no_memory;
    client_port = 1;
    EXPECT_EQ(Seg(0, F(1, 0, kSyn)), kDone);
  }
  EXPECT_EQ(Count(TcpInspector::kFlowDefault), 1u);
  ASSERT_TRUE(Configuration::Update("tcp.timeout", "3600"));
  PluginEntries<TcpInspector>::DestroyInstance();
  EXPECT_LE(testing::LiveHeapBytes(), before);
  ASSERT_TRUE(PluginEntries<TcpInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<TcpInspector>::BindInstance());
}

// By default a half-open connection keeps "tcp.timeout": a SYN retried
// with growing gaps (32 s before the seventh) and answered then is one
// connection whose handshake completes.
TEST_F(TcpInspectorTest, HalfOpenConnectionsKeepTheIdleTimeoutByDefault) {
  EXPECT_EQ(tcp->table().young_timeout(), 0u);
  client_port = 40001;
  for (uint64_t gap : {0, 1000, 2000, 4000, 8000, 16000, 32000}) {
    Later(gap);
    Seg(0, F(100, 0, kSyn));
  }
  client_port = 40002;
  Seg(0, F(100, 0, kSyn));  // an insertion sweeps what is idle
  EXPECT_EQ(tcp->table().young_expirations(), 0u);
  client_port = 40001;
  Seg(1, F(900, 101, kSyn | kAck));
  Seg(0, F(101, 901, kAck));
  ASSERT_NE(Find(), nullptr);
  EXPECT_EQ(Find()->conn_state, TcpFsm::kConnected);
  EXPECT_EQ(Count(TcpInspector::kFlowAlloc), 2u);
}

// With "tcp.handshake_timeout" set, a SYN never answered goes after that
// many seconds although "tcp.timeout" is an hour; a completed handshake
// keeps the hour.
TEST_F(TcpInspectorTest, HalfOpenConnectionsGoAfterTheHandshakeTimeout) {
  ASSERT_TRUE(Configuration::Update("tcp.handshake_timeout", "30"));
  EXPECT_EQ(tcp->table().young_timeout(), 30u);
  Handshake();  // 40000: established
  client_port = 40001;
  Seg(0, F(100, 0, kSyn));
  EXPECT_EQ(tcp->table().young_count(), 1u);
  Later(20000);
  Seg(0, F(100, 0, kSyn));  // the SYN again: alive for another 30 s
  Later(20000);
  client_port = 40002;
  Seg(0, F(100, 0, kSyn));
  EXPECT_EQ(tcp->table().count(), 3u);
  Later(11000);
  client_port = 40003;
  Seg(0, F(100, 0, kSyn));
  EXPECT_EQ(tcp->table().young_expirations(), 1u);  // 40001, 31 s after its second SYN
  EXPECT_EQ(tcp->table().count(), 3u);
  client_port = 40001;
  EXPECT_EQ(Find(), nullptr);
  client_port = 40000;
  EXPECT_NE(Find(), nullptr);
  Later(600000);
  client_port = 40004;
  Seg(0, F(100, 0, kSyn));
  client_port = 40000;
  EXPECT_NE(Find(), nullptr);  // ten minutes idle: established, stays
  EXPECT_EQ(tcp->table().count(), 2u);
  ASSERT_TRUE(Configuration::Update("tcp.handshake_timeout", "0"));  // the default
}

// Past the process's ceiling each new connection ends up to two young
// ones: the process stays near the ceiling and the table counts what it
// evicted.
TEST_F(TcpInspectorTest, SynFloodPastTheMemoryCeilingEvictsTheOldestHalfOpenConnections) {
  // A ceiling 1 to 2 MiB above what the process holds already.
  PublishFootprint();
  const int64_t limit_mib = ProcessFootprint() / (int64_t{1} << 20) + 2;
  ASSERT_TRUE(Configuration::Update("conn.memory_limit", std::to_string(limit_mib).c_str()));
  EXPECT_EQ(tcp->table().memory_limit(), limit_mib << 20);
  Handshake();  // established: outlives the flood
  for (int i = 0; i < 20000; ++i) {
    client_port = static_cast<uint16_t>(1000 + i);
    Seg(0, F(static_cast<uint32_t>(i), 0, kSyn));
  }
  EXPECT_GT(tcp->table().evictions(), 10000u);
  EXPECT_LT(tcp->table().count(), 10000u);
  PublishFootprint();
  EXPECT_LE(ProcessFootprint(), (limit_mib << 20) + (int64_t{256} << 10) + 4096);
  client_port = 40000;
  EXPECT_NE(Find(), nullptr);
  client_port = 20999;
  EXPECT_NE(Find(), nullptr);  // the newest stays
  client_port = 1000;
  EXPECT_EQ(Find(), nullptr);  // the oldest went
  ASSERT_TRUE(Configuration::Update("conn.memory_limit", "160"));  // the default
}

TEST_F(TcpInspectorTest, MalformedHeadersAreRefused) {
  Bytes good = Build(0, F(100, 0, kSyn), "");
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"19 bytes", Bytes(good.begin(), good.begin() + 19)},
      {"data offset beyond the end", [&] { Bytes b = good; b[12] = 0x60; return b; }()},
      {"data offset 4", [&] { Bytes b = good; b[12] = 0x40; return b; }()},
      {"data offset 0", [&] { Bytes b = good; b[12] = 0x00; return b; }()},
      {"data offset 15 with 20 bytes", [&] { Bytes b = good; b[12] = 0xF0; return b; }()},
      {"nothing", {}},
  };
  uint64_t n = 0;
  for (const Case& k : cases) {
    ClearError();
    EXPECT_EQ(Raw(0, k.bytes), kMalformed) << k.name;
    EXPECT_EQ(LastError(), 22) << k.name;
    EXPECT_EQ(Count(TcpInspector::kRxTrunc), ++n);
  }
  // No connection reference.
  PktInfo p(good.data(), static_cast<uint32_t>(good.size()), 0, nullptr);
  Tuple t = IpTuple(0);
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(tcp->Inspect(nullptr, p, t, none), kMalformed);
  // An offset past the end of the record.
  PktInfo past(good.data(), static_cast<uint32_t>(good.size()), 100, nullptr);
  lyx::intrusive_ptr<Conn> conn(caller);
  EXPECT_EQ(tcp->Inspect(nullptr, past, t, conn), kMalformed);
  EXPECT_EQ(tcp->table().count(), 0u);
}

TEST_F(TcpInspectorTest, PayloadBeyondSixtyFourKilobytesIsDeliveredWhole) {
  auto child = AddChild(kMoreData);
  Handshake();
  std::string big(70000, 'b');
  Seg(0, F(101, 501, kAck), big);
  Seg(0, F(101 + 70000, 501, kAck), "tail");
  EXPECT_EQ(child->seen[0].size(), 70004u);
}

TEST_F(TcpInspectorTest, CustomRulePushesItsProtocol) {
  RegisterProtocol("XTEST");
  const int32_t xtest = GetProtocolId("XTEST");
  Inspector* handle = nullptr;
  EXPECT_EQ(tcp->AddCustomRule("no rule", xtest, handle), ICustomClassify::kInvalid);
  ASSERT_EQ(tcp->AddCustomRule("8080", xtest, handle), ICustomClassify::kOk);
  ASSERT_NE(handle, nullptr);
  server_port = 8080;
  Handshake();
  lyx::intrusive_ptr<Conn> got;
  EXPECT_EQ(Seg(0, F(101, 501, kAck), "hi", &got), kDone);
  EXPECT_EQ(got->app_stack.Current(), xtest);
  EXPECT_TRUE(got->app_stack.Contains(tcp->protocol_id()));
  EXPECT_EQ(tcp->RemoveCustomRule("8080", xtest, handle), ICustomClassify::kOk);
  client_port = 40001;
  Handshake();
  EXPECT_EQ(Seg(0, F(101, 501, kAck), "hi", &got), kDone);  // no chain: nothing waits
  EXPECT_EQ(got->app_stack.Current(), tcp->protocol_id());

  // From configuration: the engine hands "customrule.TCP" to interface 12.
  EXPECT_EQ(InterfaceBroker::Get<ICustomClassify>(kModuleTcp, kIfaceCustomClassify),
            static_cast<ICustomClassify*>(tcp));
  ASSERT_TRUE(Configuration::Update("customrule.TCP", "9090"));
  EXPECT_EQ(ApplyCustomRules(), 1);
  EXPECT_FALSE(Configuration::Update("customrule.TCP", "not a rule"));
  ASSERT_TRUE(Configuration::Update("customrule.TCP", ""));
}

TEST_F(TcpInspectorTest, NewSynInLastAckRecyclesTheConnection) {
  auto child = AddChild(kMoreData);
  Handshake();
  Seg(0, F(101, 501, kAck), "x");
  Seg(0, F(102, 501, kFin | kAck));
  Seg(1, F(501, 103, kFin | kAck));
  TcpDpi* old = Find();
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->conn_state, TcpFsm::kLastAck);
  const uint64_t old_key = old->GetKey();
  Seg(0, F(9000, 0, kSyn));
  ASSERT_NE(Find(), nullptr);
  EXPECT_NE(Find()->GetKey(), old_key);
  EXPECT_EQ(Find()->conn_state, TcpFsm::kSynWait);
  EXPECT_EQ(child->events, 1);
  EXPECT_EQ(Count(TcpInspector::kFlowRecycle), 1u);
  EXPECT_EQ(Count(TcpInspector::kFlowAlloc), 2u);
  EXPECT_EQ(Count(TcpInspector::kFlowDpiIncomplete), 1u);
}

// A SYN on the ends of a connection past its handshake whose old
// conversation ended unseen (no FIN or RST in the capture): with a new
// initial sequence number it ends the old connection and starts a new one
// whose stream begins at its first byte; the same number again (a late
// copy of the SYN), or a SYN-ACK that answers the client's SYN seen, leaves
// the connection as it is.
TEST_F(TcpInspectorTest, SynWithANewInitialSequenceOnAReusedPortStartsANewConnection) {
  struct Case {
    const char* name;
    bool half_closed;   // the client's FIN was seen
    int syn_side;       // 0: the client's SYN, 1: a SYN-ACK of the server
    uint32_t syn_seq;
    uint32_t syn_ack;   // the SYN-ACK's acknowledgement
    bool new_connection;
  };
  const Case cases[] = {
      {"new client SYN", false, 0, 7000, 0, true},
      {"new client SYN after its FIN", true, 0, 7000, 0, true},
      {"new server SYN-ACK", false, 1, 9000, 7001, true},
      {"client SYN again", false, 0, 100, 0, false},
      {"server SYN-ACK again", false, 1, 500, 101, false},
      {"another SYN-ACK to the client's SYN", false, 1, 9000, 101, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto child = AddChild(kMoreData);
    ++client_port;
    const uint64_t recycled = Count(TcpInspector::kFlowRecycle);
    Handshake();
    Seg(0, F(101, 501, kAck | kPsh), "old request, a long one");
    if (k.half_closed) Seg(0, F(124, 501, kFin | kAck));
    TcpDpi* old = Find();
    ASSERT_NE(old, nullptr);
    const uint64_t old_key = old->GetKey();
    const int events = child->events;
    if (k.syn_side == 0)
      Seg(0, F(k.syn_seq, 0, kSyn));
    else
      Seg(1, F(k.syn_seq, k.syn_ack, kSyn | kAck));
    ASSERT_NE(Find(), nullptr);
    EXPECT_EQ(Find()->GetKey() != old_key, k.new_connection);
    EXPECT_EQ(Count(TcpInspector::kFlowRecycle) - recycled, k.new_connection ? 1u : 0u);
    EXPECT_EQ(child->events - events, k.new_connection ? 1 : 0);  // the old chain was ended
    if (!k.new_connection) continue;
    if (k.syn_side == 0) Seg(1, F(9000, 7001, kSyn | kAck));
    Seg(0, F(7001, 9001, kAck));
    child->seen[0].clear();
    Seg(0, F(7001, 9001, kAck | kPsh), "GET /watch HTTP/1.1\r\n");
    EXPECT_EQ(child->seen[0], "GET /watch HTTP/1.1\r\n");
    EXPECT_EQ(Find()->GetDirection(), 0);
  }
}

TEST_F(TcpInspectorTest, ResetBeforePayloadTellsTheRegisteredCallbacksOnce) {
  lyx::intrusive_ptr<Recorder> first(new (kLocalPool) Recorder(kNoMatch));
  lyx::intrusive_ptr<Recorder> second(new (kLocalPool) Recorder(kDone));
  lyx::intrusive_ptr<Recorder> third(new (kLocalPool) Recorder(kNoMatch));
  auto* events = InterfaceBroker::Get<IRegisterTcpEvent>(kModuleTcp, 33);
  ASSERT_NE(events, nullptr);
  ASSERT_TRUE(events->RegisterCallback(InspectorCallback(third.get())));
  ASSERT_TRUE(events->RegisterCallback(InspectorCallback(second.get())));
  ASSERT_TRUE(events->RegisterCallback(InspectorCallback(first.get())));
  ASSERT_TRUE(events->RegisterCallback(InspectorCallback(first.get())));  // moves to the front, once
  EXPECT_EQ(tcp->events().size(), 3u);
  Handshake();
  Seg(0, F(101, 501, kRst));
  EXPECT_EQ(first->calls, 1);
  EXPECT_EQ(second->calls, 1);
  EXPECT_EQ(third->calls, 0);  // the walk stopped at the claim
  EXPECT_EQ(Find(), nullptr);

  auto child = AddChild(kMoreData);
  client_port = 40001;
  Handshake();
  Seg(0, F(101, 501, kAck), "data");
  Seg(0, F(105, 501, kRst));
  EXPECT_EQ(first->calls, 1);
  events->UnregisterCallback(InspectorCallback(first.get()));
  EXPECT_EQ(tcp->events().size(), 2u);
}

TEST_F(TcpInspectorTest, ChainEndingTheConnectionRemovesItAtOnce) {
  auto child = AddChild(kDone | kEndConnection);
  Handshake();
  TcpDpi* c = Find();
  lyx::intrusive_ptr<Conn> keep(static_cast<Conn*>(c));
  Seg(0, F(101, 501, kAck), "bye");
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(c->cache_position, nullptr);
  EXPECT_EQ(child->calls, 1);
}

TEST_F(TcpInspectorTest, UserConnectionsAreTrackedOnlyWhenAsked) {
  auto* track = InterfaceBroker::Get<IConnTrack>(kModuleTcp, kIfaceConnTrack);
  ASSERT_NE(track, nullptr);
  Tuple t = IpTuple(0);
  t.sport = 5000;
  t.dport = 6000;
  Conn* a = track->Open(t);
  Conn* b = track->Open(t);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(track->Find(t), nullptr);
  EXPECT_TRUE(a->flags & ConnFlags::Tracked);
  track->Close(a);  // Close drops the reference Open gave
  track->Close(b);

  ASSERT_TRUE(Configuration::Update("tcp.track_user_conns", "1"));
  Conn* c = track->Open(t);
  ASSERT_NE(c, nullptr);
  ClearError();
  EXPECT_EQ(track->Open(t), nullptr);
  EXPECT_EQ(LastError(), 17);
  Tuple back = t.Reversed();
  EXPECT_EQ(track->Find(back), c);
  EXPECT_EQ(c->GetDirection(), 1);
  // A segment carrying the connection uses it directly.
  Bytes seg = Build(0, F(1, 0, kSyn), "");
  PktInfo p(seg.data(), static_cast<uint32_t>(seg.size()), 0, c);
  Tuple pt = IpTuple(0);
  lyx::intrusive_ptr<Conn> ref(caller);
  tcp->Inspect(nullptr, p, pt, ref);
  EXPECT_EQ(ref.get(), c);
  EXPECT_EQ(Count(TcpInspector::kRxError), 1u);  // its tuple is not the segment's
  EXPECT_EQ(p.conn, nullptr);
  lyx::intrusive_ptr<Conn> hold(c);
  ref.reset();
  track->Close(c);
  EXPECT_EQ(track->Find(t), nullptr);
  EXPECT_EQ(hold->RefCount(), 1);
  EXPECT_FALSE(hold->flags & ConnFlags::Tracked);
  ASSERT_TRUE(Configuration::Update("tcp.track_user_conns", "0"));
}

TEST_F(TcpInspectorTest, SettingsAreValidatedAndApplied) {
  struct Case {
    const char* key;
    const char* value;
    bool accepted;
  } cases[] = {
      {"tcp.accept_nohandshake", "2", false}, {"tcp.accept_nohandshake", "1x", true},
      {"tcp.timeout", "12abc", true},         {"tcp.timeout", "abc", false},
      {"tcp.timeout", "4294967296", false},   {"tcp.hash_table_buckets", "1000", true},
      {"tcp.track_user_conns", "", false},
  };
  for (const Case& k : cases) EXPECT_EQ(Configuration::Update(k.key, k.value), k.accepted) << k.key << k.value;
  EXPECT_EQ(tcp->table().timeout(), 12u);
  EXPECT_TRUE(tcp->accept_nohandshake());
  EXPECT_EQ(tcp->table().bucket_count(), 1009u);
  EXPECT_FALSE(TcpInspector::ValidateSetting("tcp.other", nullptr, "1"));
  ASSERT_TRUE(Configuration::Update("tcp.timeout", "3600"));
  ASSERT_TRUE(Configuration::Update("tcp.accept_nohandshake", "0"));
  ASSERT_TRUE(Configuration::Update("tcp.hash_table_buckets", "0"));
}

TEST_F(TcpInspectorTest, DumpPrintsTheTableAndThirtyOneCounters) {
  Handshake();
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(InterfaceBroker::Get<IDiag>(kModuleTcp, kIfaceDiag)->Dump());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("TCP Cache Info:\n Cache Size: 1 (Peak:1)\n", 0), 0u) << out;
  EXPECT_NE(out.find("\n0 tcp_flow_dpi_1\n"), std::string::npos);
  EXPECT_NE(out.find("\n0 tcp_flow_dirty\n"), std::string::npos);
  EXPECT_NE(out.find("\n3 tcp_rx_packets\n"), std::string::npos);
  EXPECT_NE(out.find("\n0 tcp_rx_error\n\n"), std::string::npos);
  size_t lines = 0;
  for (size_t i = out.find("\n\n") + 2; i < out.size(); ++i) lines += out[i] == '\n';
  EXPECT_EQ(lines, 32u);  // 31 counters and the closing empty line
}

TEST_F(TcpInspectorTest, BindRegistersProtocolSixAndExitTakesOnlyItsOwnEntry) {
  EXPECT_EQ(demux.Owner(6), static_cast<Inspector*>(tcp));
  PluginEntries<TcpInspector>::DestroyInstance();
  EXPECT_EQ(demux.Find(6), nullptr);
  lyx::intrusive_ptr<Recorder> other(new (kLocalPool) Recorder(kDone));
  demux.Insert(6, InspectorCallback(other.get()));
  ASSERT_TRUE(PluginEntries<TcpInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<TcpInspector>::BindInstance());
  tcp = ThreadInstance<TcpInspector>();
  PluginEntries<TcpInspector>::DestroyInstance();
  EXPECT_EQ(demux.Owner(6), other.get());
  demux.Erase(6);
  ASSERT_TRUE(PluginEntries<TcpInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<TcpInspector>::RegisterInterfaces());
  ASSERT_TRUE(PluginEntries<TcpInspector>::BindInstance());
  tcp = ThreadInstance<TcpInspector>();
}

TEST_F(TcpInspectorTest, WithoutARuleStoreNothingIsRegistered) {
  PluginEntries<TcpInspector>::DestroyInstance();
  InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, store.get());
  ASSERT_TRUE(PluginEntries<TcpInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<TcpInspector>::BindInstance());
  tcp = ThreadInstance<TcpInspector>();
  EXPECT_EQ(demux.Find(6), nullptr);
  EXPECT_EQ(InterfaceBroker::Get<IConnTrack>(kModuleTcp, kIfaceConnTrack), nullptr);
  Handshake();  // driven directly, it still follows connections
  EXPECT_NE(Find(), nullptr);
  PluginEntries<TcpInspector>::DestroyInstance();
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, store.get()));
  ASSERT_TRUE(PluginEntries<TcpInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<TcpInspector>::BindInstance());
}

}  // namespace
}  // namespace zorv

namespace zorv {
namespace {

// Random headers, flags, sequence numbers and cut lengths on a handful of
// connections: every segment gets an answer, nothing is read past its
// bytes, and the connections all go with the instance.
TEST_F(TcpInspectorTest, RandomSegmentsNeverBreakTheLayer) {
  ASSERT_TRUE(Configuration::Update("tcp.accept_nohandshake", "1"));
  auto child = AddChild(kMoreData);
  uint32_t rng = 12345;
  auto next = [&] {
    rng = rng * 1103515245u + 12345u;
    return rng >> 8;
  };
  const int64_t before = testing::LiveHeapBytes();
  for (int i = 0; i < 20000; ++i) {
    client_port = static_cast<uint16_t>(40000 + next() % 4);
    TcpFields f = F(next() % 4 == 0 ? next() : 1000 + next() % 3000, next(), static_cast<uint8_t>(next()));
    if (next() % 8 == 0) f.options = TcpMss(static_cast<uint16_t>(next()));
    Bytes b = Build(static_cast<int>(next() % 2), f, std::string(next() % 200, 'p'));
    if (next() % 4 == 0) b[12] = static_cast<uint8_t>(next());           // any data offset
    if (next() % 4 == 0) b.resize(next() % (b.size() + 1));              // any cut
    Bytes exact(b.begin(), b.end());                                      // no slack behind the bytes
    caller = new (kLocalPool) Conn();  // as the IP layer's fresh packet state
    uint32_t r = Raw(static_cast<int>(next() % 2), exact);
    EXPECT_NE(r, 0u);
    if (i % 1000 == 0) Later(40);
  }
  ASSERT_TRUE(Configuration::Update("tcp.accept_nohandshake", "0"));
  PluginEntries<TcpInspector>::DestroyInstance();
  EXPECT_LE(testing::LiveHeapBytes(), before);
  ASSERT_TRUE(PluginEntries<TcpInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<TcpInspector>::BindInstance());
}

}  // namespace
}  // namespace zorv

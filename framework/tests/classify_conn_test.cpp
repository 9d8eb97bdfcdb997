// The connection classifier: chain built once from the IP and port store,
// payload through the flow buffers, state-word and policy rules, the
// pending callbacks, and the tunnels' Classify.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/conn_test_support.h"
#include "engine_fixture.h"
#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using testing::CountingConn;
using testing::Ip4;
using testing::MakeTuple;
using testing::Recorder;

class ClassifyConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, store.get()));
    conn->tuple = client;
  }
  void TearDown() override { InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, store.get()); }

  // A child for connections to port 80 of the server.
  lyx::intrusive_ptr<Recorder> AddChild(uint32_t answer) {
    lyx::intrusive_ptr<Recorder> r(new (kLocalPool) Recorder(answer));
    uint8_t proto = 6;
    uint16_t lo = 80, hi = 80;
    IpAddr a = server_ip, b = server_ip;
    EXPECT_TRUE(store->AddRule(proto, InspectorCallback(r.get()), lo, hi, a, b, SyncEventId::None, 0, kExpiryFixed,
                               kPriorityDefault));
    return r;
  }
  // Any child for those connections, at a priority (lower runs first).
  void AddRuleFor(Inspector* child, Priority priority) {
    uint8_t proto = 6;
    uint16_t lo = 80, hi = 80;
    IpAddr a = server_ip, b = server_ip;
    EXPECT_TRUE(store->AddRule(proto, InspectorCallback(child), lo, hi, a, b, SyncEventId::None, 0, kExpiryFixed,
                               priority));
  }
  // One segment of text in a direction at a stream offset.
  uint16_t Send(uint8_t direction, const std::string& text, uint64_t offset) {
    conn->SetDirection(direction);
    Tuple t = direction == 0 ? client : client.Reversed();
    PktInfo p(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), 0, nullptr);
    lyx::intrusive_ptr<Conn> ref;
    return conn->ProcessSegment(p, t, ref, offset, static_cast<uint32_t>(text.size()));
  }

  IpAddr server_ip = Ip4(192, 0, 2, 80);
  Tuple client = MakeTuple(Ip4(10, 0, 0, 1), 40000, server_ip, 80);
  lyx::intrusive_ptr<IpPortRuleStore> store{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<CountingConn> conn{new (kLocalPool) CountingConn()};
};

TEST_F(ClassifyConnTest, FirstPayloadFromEitherSideBuildsTheSameChainOnce) {
  for (uint8_t first : {0, 1}) {
    conn = new (kLocalPool) CountingConn();
    conn->tuple = client;
    auto child = AddChild(kMoreData);
    EXPECT_EQ(Send(first, "hello", 0), kMoreData);
    EXPECT_EQ(child->calls, 1) << int(first);
    EXPECT_EQ(child->seen[first], "hello");
    EXPECT_EQ(child->parent, static_cast<ParentDpi*>(conn.get()));
    EXPECT_EQ(conn->chain().size(), 1u);
    // The second payload does not ask the store again.
    Send(1 - first, "x", 0);
    EXPECT_EQ(conn->chain().size(), 1u);
    EXPECT_EQ(child->calls, 2);
    conn->Close();
    uint8_t proto = 6;
    uint16_t lo = 80, hi = 80;
    IpAddr a = server_ip, b = server_ip;
    InspectorCallback cb(child.get());
    store->RemoveRule(proto, cb, lo, hi, a, b);
  }
}

TEST_F(ClassifyConnTest, ZeroLengthPacketOnlyTouches) {
  auto child = AddChild(kMoreData);
  SetThreadClock(7000000);
  conn->last_activity = 0;
  EXPECT_EQ(Send(0, "", 0), 1);
  EXPECT_EQ(conn->last_activity, 7000u);
  EXPECT_EQ(Conn::l_active_conn, static_cast<Conn*>(conn.get()));
  EXPECT_TRUE(conn->chain().empty());
  EXPECT_EQ(child->calls, 0);
  SetThreadClock(0);
}

TEST_F(ClassifyConnTest, DoneStateStopsBufferingAndLaterPayloadIsNotHandedOn) {
  auto child = AddChild(kDone);
  EXPECT_EQ(Send(0, "GET /", 0), kDone);
  EXPECT_TRUE(conn->flags & ConnFlags::BufferingStopped);
  EXPECT_FALSE(conn->buffers[0].Enabled());
  EXPECT_FALSE(conn->buffers[1].Enabled());
  EXPECT_EQ(Send(0, "more", 5), kDone);
  EXPECT_EQ(child->calls, 1);
}

TEST_F(ClassifyConnTest, StateOutsideThePolicyBecomesDone) {
  auto child = AddChild(kMoreData);
  conn->ClearFlags(0x01);
  EXPECT_EQ(Send(0, "abc", 0), kDone);
  EXPECT_TRUE(conn->flags & ConnFlags::BufferingStopped);
  EXPECT_EQ(child->calls, 1);
}

TEST_F(ClassifyConnTest, OutOfOrderPiecesReachTheChainInStreamOrderEachWithItsOwnRecord) {
  auto child = AddChild(kMoreData);
  Send(0, "world", 5);
  EXPECT_EQ(child->calls, 0);
  Send(0, "hello", 0);
  EXPECT_EQ(child->calls, 2);
  EXPECT_EQ(child->seen[0], "helloworld");
}

TEST_F(ClassifyConnTest, RefusedDataEndsTheChainAndMarksTheConnectionDone) {
  auto child = AddChild(kMoreData);
  Send(0, "a", 0);
  std::string big(FlowBuffer::kReorderWindow / 2, 'x');
  Send(0, big, 10);  // held beyond a gap
  EXPECT_EQ(Send(0, big, 10 + big.size()), kDone);  // beyond the reorder window
  EXPECT_EQ(child->events, 1);
  EXPECT_TRUE(conn->chain().empty());
  EXPECT_TRUE(conn->flags & ConnFlags::BufferingStopped);
}

TEST_F(ClassifyConnTest, PendingCallbackRunsOnceAheadOfTheChainAndEventZeroClears) {
  auto child = AddChild(kMoreData);
  Send(0, "a", 0);
  lyx::intrusive_ptr<Recorder> waiting(new (kLocalPool) Recorder(kKeep));
  lyx::intrusive_ptr<Conn> ref(static_cast<Conn*>(conn.get()));
  conn->AddCallback(ref, 1, InspectorCallback(waiting.get()), Inspector::Data);
  PktInfo p;
  Tuple t;
  uint32_t word = 0;
  conn->SetDirection(0);
  EXPECT_FALSE(conn->HasCallback(p, t, ref, word));
  EXPECT_EQ(word, 0u);  // the other direction waits
  EXPECT_EQ(Send(1, "reply", 0), kKeep);
  EXPECT_EQ(waiting->seen[1], "reply");
  EXPECT_EQ(child->calls, 1);
  EXPECT_EQ(conn->pending_event(1), 0u);
  EXPECT_TRUE(conn->pending_callback(1).empty());
  EXPECT_EQ(Send(1, "again", 5), kMoreData);  // the chain again
  EXPECT_EQ(waiting->calls, 1);

  conn->AddCallback(ref, 0, InspectorCallback(waiting.get()), Inspector::Data);
  conn->AddCallback(ref, 0, InspectorCallback(waiting.get()), 0);
  EXPECT_EQ(waiting->RefCount(), 1);
  EXPECT_FALSE(conn->HasCallback(p, t, ref, word));
  EXPECT_EQ(word, kDone);
  conn->AddCallback(ref, 7, InspectorCallback(waiting.get()), Inspector::Data);  // no such direction
  EXPECT_EQ(waiting->RefCount(), 1);
  EXPECT_EQ(conn->DispatchCallback(p, t, ref), kNoMatch);  // nothing waits: nothing is called
}

// A child that notes what its view of the buffers shows on every call: the
// first readable offset, its read position, the bytes from there on and
// what it can read of the other direction; it keeps its bytes (Sync) or
// moves its read position to the end when told to.
struct Viewer : Inspector {
  struct Sight {
    uint64_t begin;
    uint64_t read_position;
    std::string unread;
    uint64_t other_size;
  };
  Inspector* claim_for = nullptr;  // registers this one for the next data and claims
  uint32_t Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    FlowBuffer& b = conn->DirectionBuffer();
    std::string unread(b.End() - b.read_position, '?');
    if (!b.Copy(unread.data(), b.read_position, unread.size())) unread = "(not buffered)";
    sights.push_back({b.Begin(), b.read_position, unread, conn->OtherBuffer().Size()});
    if (moves) b.read_position = b.End();
    if (keeps) b.Sync();
    if (claims && parent) {
      parent->RegisterCallback(conn, conn->GetDirection(), this, Inspector::Data);
      return kKeep;
    }
    return answer;
  }
  bool keeps = false;
  bool moves = false;
  bool claims = false;
  uint32_t answer = kMoreData;
  std::vector<Sight> sights;
};

TEST_F(ClassifyConnTest, EachChildReadsItsOwnKeptBytesAndTheNewPieceWhateverTheOthersKeptOrMoved) {
  // Whatever order the two children run in, the one that keeps nothing
  // reads the second piece alone at its offset, the keeper both pieces.
  for (bool keeper_first : {true, false}) {
    conn = new (kLocalPool) CountingConn();
    conn->tuple = client;
    lyx::intrusive_ptr<Viewer> keeper(new (kLocalPool) Viewer());
    lyx::intrusive_ptr<Viewer> mover(new (kLocalPool) Viewer());
    keeper->keeps = true;
    mover->moves = true;
    AddRuleFor(keeper.get(), static_cast<Priority>(keeper_first ? 10 : 20));
    AddRuleFor(mover.get(), static_cast<Priority>(keeper_first ? 20 : 10));
    Send(0, "abc", 0);
    Send(0, "defgh", 3);
    ASSERT_EQ(keeper->sights.size(), 2u);
    ASSERT_EQ(mover->sights.size(), 2u);
    EXPECT_EQ(keeper->sights[0].unread, "abc");  // the mover's end is its own
    EXPECT_EQ(keeper->sights[1].begin, 0u) << keeper_first;
    EXPECT_EQ(keeper->sights[1].read_position, 0u);
    EXPECT_EQ(keeper->sights[1].unread, "abcdefgh");
    EXPECT_EQ(mover->sights[1].begin, 3u) << keeper_first;
    EXPECT_EQ(mover->sights[1].read_position, 3u);
    EXPECT_EQ(mover->sights[1].unread, "defgh");
    EXPECT_EQ(conn->buffers[0].read_position, 3u);  // its own: the newest piece, not the mover's end
    for (Inspector* child : {static_cast<Inspector*>(keeper.get()), static_cast<Inspector*>(mover.get())}) {
      uint8_t proto = 6;
      uint16_t lo = 80, hi = 80;
      IpAddr a = server_ip, b = server_ip;
      InspectorCallback callback(child);
      EXPECT_TRUE(store->RemoveRule(proto, callback, lo, hi, a, b));
    }
  }
}

TEST_F(ClassifyConnTest, TheOtherDirectionShowsOnlyWhatTheChildKeptThere) {
  lyx::intrusive_ptr<Viewer> keeper(new (kLocalPool) Viewer());
  lyx::intrusive_ptr<Viewer> reader(new (kLocalPool) Viewer());
  keeper->keeps = true;
  AddRuleFor(keeper.get(), Priority{10});
  AddRuleFor(reader.get(), Priority{20});
  Send(0, "abc", 0);
  keeper->keeps = false;
  Send(1, "xy", 0);
  ASSERT_EQ(reader->sights.size(), 2u);
  EXPECT_EQ(keeper->sights[1].other_size, 3u);
  EXPECT_EQ(reader->sights[1].other_size, 0u);
  // Kept for nobody after the next delivery of that direction: freed.
  Send(0, "d", 3);
  EXPECT_EQ(keeper->sights[2].begin, 0u);
  Send(0, "e", 4);
  EXPECT_EQ(keeper->sights[3].begin, 4u);
  EXPECT_EQ(conn->buffers[0].Segments().size(), 0u);
  EXPECT_EQ(conn->buffers[1].Segments().size(), 0u);
}

TEST_F(ClassifyConnTest, AClaimingChildGoesOnWithWhatItKeptAndTheOthersKeepsAreFreed) {
  lyx::intrusive_ptr<Viewer> other(new (kLocalPool) Viewer());
  lyx::intrusive_ptr<Viewer> claimer(new (kLocalPool) Viewer());
  other->keeps = true;
  claimer->keeps = true;
  AddRuleFor(other.get(), Priority{10});
  AddRuleFor(claimer.get(), Priority{20});
  Send(0, "ab", 0);
  claimer->claims = true;
  other->keeps = false;
  EXPECT_EQ(Send(0, "cd", 2), kKeep);
  claimer->claims = false;
  claimer->keeps = false;
  // Its waiting callback reads through the claimer's view: what it kept.
  Send(0, "ef", 4);
  ASSERT_EQ(claimer->sights.size(), 3u);
  EXPECT_EQ(claimer->sights[2].begin, 0u);
  EXPECT_EQ(claimer->sights[2].unread, "abcdef");
  Send(0, "gh", 6);
  EXPECT_EQ(conn->buffers[0].Segments().size(), 0u);
}

TEST_F(ClassifyConnTest, ClassifyAppendsTunnelRecordsAndRebuildsTheTuple) {
  auto child = AddChild(kMoreData);
  std::string one = "xxabc", two = "def";
  lyx::intrusive_ptr<Conn> ref;
  conn->SetDirection(1);
  PktInfo p1(reinterpret_cast<const uint8_t*>(one.data()), 5, 2, nullptr);  // offset 2: 3 bytes
  EXPECT_EQ(conn->Classify(p1, ref), kMoreData);
  EXPECT_EQ(ref.get(), static_cast<Conn*>(conn.get()));
  PktInfo p2(reinterpret_cast<const uint8_t*>(two.data()), 3, 0, nullptr);
  conn->Classify(p2, ref);
  EXPECT_EQ(child->seen[1], "abcdef");
  EXPECT_EQ(conn->buffers[1].End(), 6u);
  PktInfo bad(reinterpret_cast<const uint8_t*>(two.data()), 3, 9, nullptr);  // offset past the end
  EXPECT_EQ(conn->Classify(bad, ref), kMoreData);
  EXPECT_EQ(conn->buffers[1].End(), 6u);
}

TEST_F(ClassifyConnTest, InterfacesAndCloseTellEveryChild) {
  auto a = AddChild(kMoreData);
  Send(0, "a", 0);
  EXPECT_EQ(conn->GetInterface(kIfaceClassifyConn), static_cast<void*>(static_cast<ClassifyConn*>(conn.get())));
  EXPECT_EQ(conn->GetInterface(kIfaceTcpParent), nullptr);
  EXPECT_EQ(conn->GetProtocolId(), 0);
  conn->Close();
  EXPECT_EQ(a->events, 1);
  EXPECT_TRUE(conn->chain().empty());
}

TEST_F(ClassifyConnTest, WithoutAStoreTheChainStaysEmptyAndNothingWaits) {
  InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, store.get());
  EXPECT_EQ(Send(0, "abc", 0), kDone);
  EXPECT_TRUE(conn->chain().empty());
}

}  // namespace
}  // namespace zorv

// Handing a packet to a parent's chain of children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answering_inspector.h"
#include "engine_fixture.h"
#include "zorv/conn.h"
#include "zorv/first_data_test.h"
#include "zorv/parent_dpi.h"

namespace zorv {
namespace {

using testing::Answering;

// A parent with one pending callback per direction.
struct TestParent : ParentDpi {
  uint32_t DispatchCallback(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    uint8_t d = conn->GetDirection();
    InspectorCallback cb = pending[d];
    pending[d].reset();
    return cb(this, packet, tuple, conn);
  }
  bool HasCallback(PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn, uint32_t& result) override {
    if (pending[0].empty() && pending[1].empty()) result = 0x80;
    return !pending[conn->GetDirection()].empty();
  }
  void AddCallback(lyx::intrusive_ptr<Conn>&, uint32_t direction, InspectorCallback callback, uint32_t event) override {
    pending[direction & 1] = event ? callback : InspectorCallback();
  }
  InspectorCallback pending[2];
};

class HandoffTest : public ::testing::Test {
 protected:
  std::vector<lyx::intrusive_ptr<Answering>> Fill(std::vector<std::pair<uint32_t, int32_t>> entries) {
    std::vector<lyx::intrusive_ptr<Answering>> made;
    for (auto [answer, priority] : entries) {
      made.emplace_back(new (kLocalPool) Answering(answer, &order, priority));
      chain.InsertByPriority(PrioritizedCallback(InspectorCallback(made.back().get()), priority));
    }
    return made;
  }
  uint32_t Run(ParentDpi* p) { return ParentDpi::Handoff(p, chain, packet, tuple, conn); }

  TestParent parent;
  InspectorChain chain;
  std::vector<int> order;
  lyx::intrusive_ptr<Conn> conn{new (kLocalPool) Conn()};
  PktInfo packet;
  Tuple tuple;
};

TEST_F(HandoffTest, ChainRunsInAscendingPriorityOrder) {
  Fill({{0x01, 40}, {0x01, 1}, {0x01, 30}, {0x01, 20}});
  EXPECT_EQ(Run(&parent), 0x01u);
  EXPECT_EQ(order, (std::vector<int>{1, 20, 30, 40}));
}

TEST_F(HandoffTest, AnswersDecideWhatStaysAndWhatIsReturned) {
  struct Case {
    std::vector<uint32_t> answers;  // in chain order
    uint32_t result;
    std::vector<int> called;        // positions called
    std::vector<int> left;          // positions still in the chain
  } cases[] = {
      {{0x40, 0x01}, 0x01, {0, 1}, {1}},
      {{0x40, 0x40}, 0x40, {0, 1}, {}},
      {{0x41, 0x01}, 0x01, {0, 1}, {1}},       // no match wins over more data
      {{0x01, 0x02, 0x01}, 0x02, {0, 1}, {}},  // a claim ends the walk and the chain
      {{0x01, 0x180}, 0x180, {0, 1}, {}},
      {{0x100}, 0x100, {0}, {}},
      {{0x8000, 0x01}, 0x8000, {0}, {}},
  };
  for (const Case& c : cases) {
    chain.clear();
    order.clear();
    std::vector<std::pair<uint32_t, int32_t>> entries;
    for (size_t i = 0; i < c.answers.size(); ++i) entries.emplace_back(c.answers[i], static_cast<int32_t>(i));
    auto made = Fill(entries);
    EXPECT_EQ(Run(&parent), c.result);
    EXPECT_EQ(order, c.called);
    std::vector<int> left;
    for (auto& e : chain) left.push_back(e.priority);
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(HandoffTest, ClaimTellsTheOtherWaitingChildrenToForgetTheConnection) {
  auto made = Fill({{0x01, 1}, {0x80, 2}, {0x01, 3}});
  EXPECT_EQ(Run(&parent), 0x80u);
  EXPECT_EQ(made[0]->events, 1);
  EXPECT_EQ(made[1]->events, 0);  // the claimer keeps its state
  EXPECT_EQ(made[2]->events, 1);
  for (auto& m : made) EXPECT_EQ(m->RefCount(), 1);  // the chain holds nothing
}

TEST_F(HandoffTest, PendingCallbackOfTheDirectionComesBeforeTheChain) {
  auto made = Fill({{0x01, 30}});
  lyx::intrusive_ptr<Answering> waiting(new (kLocalPool) Answering(0x02));
  parent.RegisterCallback(conn, 1, waiting.get(), Inspector::Data);
  conn->SetDirection(0);
  EXPECT_EQ(Run(&parent), 0x01u);  // direction 0 has nothing pending: the chain runs
  EXPECT_EQ(waiting->calls, 0);
  conn->SetDirection(1);
  EXPECT_EQ(Run(&parent), 0x02u);
  EXPECT_EQ(waiting->calls, 1);
  EXPECT_EQ(waiting->parent_seen, &parent);
  EXPECT_EQ(made[0]->calls, 1);
  EXPECT_EQ(chain.size(), 1u);  // the chain is untouched by a pending callback
  EXPECT_EQ(Run(&parent), 0x01u);  // the callback was one-shot
}

TEST_F(HandoffTest, EmptyChainAnswersWhatTheParentReports) {
  EXPECT_EQ(Run(&parent), 0x80u);  // nothing pending anywhere
  conn->state = 0x02;
  EXPECT_EQ(Run(nullptr), 0x02u);  // no parent: the connection's state word
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(ParentDpi::Handoff(nullptr, chain, packet, tuple, none), 0x40u);
}

TEST_F(HandoffTest, ChildrenSeeTheParent) {
  auto made = Fill({{0x01, 30}});
  Run(&parent);
  EXPECT_EQ(made[0]->parent_seen, &parent);
}

// Entries with first-data tests: each test is asked at the entry's first
// call only, and a refusal stands for a no match at that place of the walk.
class FirstDataTestWalk : public HandoffTest {
 protected:
  Answering* Add(uint32_t answer, int32_t priority, const FirstDataTest* test) {
    made.emplace_back(new (kLocalPool) Answering(answer, &order, priority));
    chain.InsertByPriority(PrioritizedCallback(InspectorCallback(made.back().get()), priority, test));
    return made.back().get();
  }
  void Data(const std::string& bytes) { ASSERT_TRUE(conn->DirectionBuffer().Append(bytes.data(), bytes.size())); }
  std::vector<int> Left() const {
    std::vector<int> left;
    for (const auto& e : chain) left.push_back(e.priority);
    return left;
  }
  std::vector<lyx::intrusive_ptr<Answering>> made;
};

constexpr FirstDataTest kFourOrMore = FirstDataTest::Sizes(4);
constexpr FirstDataTest kUpToThree = FirstDataTest::Sizes(1, 3);
constexpr FirstDataTest kOpensWithX = FirstDataTest{}.FirstBytes('x');
constexpr FirstDataTest kHighBytes = FirstDataTest::Sizes(2, 8).FirstByteRange(0x80, 0xFF);

TEST_F(FirstDataTestWalk, RefusedEntriesLeaveAsIfTheyHadAnsweredNoMatch) {
  struct Case {
    std::string data;
    std::vector<int> called;  // priorities called, in order
    std::vector<int> left;
  } cases[] = {
      // entries: 1 untested, 2 kFourOrMore, 3 kOpensWithX, 4 kUpToThree, 5 kHighBytes; all answer more data
      {"xy", {1, 3, 4}, {1, 3, 4}},
      {"xyzw", {1, 2, 3}, {1, 2, 3}},
      {"abcd", {1, 2}, {1, 2}},
      {"\x90\x01", {1, 4, 5}, {1, 4, 5}},
      {std::string(9, '\x90'), {1, 2}, {1, 2}},
      {"a", {1, 4}, {1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    chain.clear();
    order.clear();
    made.clear();
    conn = new (kLocalPool) Conn();
    Add(kMoreData, 1, nullptr);
    Add(kMoreData, 2, &kFourOrMore);
    Add(kMoreData, 3, &kOpensWithX);
    Add(kMoreData, 4, &kUpToThree);
    Add(kMoreData, 5, &kHighBytes);
    Data(c.data);
    EXPECT_EQ(Run(&parent), kMoreData);
    EXPECT_EQ(order, c.called);
    EXPECT_EQ(Left(), c.left);
  }
}

TEST_F(FirstDataTestWalk, OnlyTheFirstCallIsTested) {
  Answering* tested = Add(kMoreData, 1, &kOpensWithX);
  Data("x1");
  EXPECT_EQ(Run(&parent), kMoreData);
  Data("no x at the front");
  conn->DirectionBuffer().read_position = conn->DirectionBuffer().End() - 3;
  EXPECT_EQ(Run(&parent), kMoreData);  // accepted once: called from then on
  EXPECT_EQ(tested->calls, 2);
  EXPECT_EQ(chain.size(), 1u);
}

TEST_F(FirstDataTestWalk, AFirstCallWithoutDataIsCalledAndNotTestedLater) {
  Answering* tested = Add(kMoreData, 1, &kFourOrMore);
  EXPECT_EQ(Run(&parent), kMoreData);  // a bare segment: nothing to test
  Data("ab");
  EXPECT_EQ(Run(&parent), kMoreData);
  EXPECT_EQ(tested->calls, 2);
  EXPECT_EQ(chain.size(), 1u);
}

TEST_F(FirstDataTestWalk, TheTestReadsTheUnreadBytesOfThePacketsDirection) {
  Answering* tested = Add(kMoreData, 1, &kOpensWithX);
  conn->SetDirection(1);
  Data("read xyz");
  conn->DirectionBuffer().read_position = 5;  // "xyz" is unread
  EXPECT_EQ(Run(&parent), kMoreData);
  EXPECT_EQ(tested->calls, 1);
}

TEST_F(FirstDataTestWalk, AClaimAfterARefusalStopsOnlyTheEntriesStillWaiting) {
  Answering* refused = Add(kMoreData, 1, &kFourOrMore);
  Answering* waiting = Add(kMoreData, 2, nullptr);
  Answering* claims = Add(kDone, 3, nullptr);
  Answering* later = Add(kMoreData, 4, &kFourOrMore);
  Data("ab");
  EXPECT_EQ(Run(&parent), kDone);
  EXPECT_EQ(order, (std::vector<int>{2, 3}));
  EXPECT_EQ(refused->events, 0);  // it left at its first call, as a no match does
  EXPECT_EQ(waiting->events, 1);
  EXPECT_EQ(claims->events, 0);
  EXPECT_EQ(later->events, 1);  // never called: told to stop like any waiting entry
  EXPECT_TRUE(chain.empty());
}

TEST(Conn, StartsWithStateOneTheThreadsPolicyAndAUniqueKey) {
  lyx::intrusive_ptr<Conn> a(new (kLocalPool) Conn());
  lyx::intrusive_ptr<Conn> b(new (kLocalPool) Conn());
  EXPECT_EQ(a->GetState(), 1u);
  EXPECT_EQ(a->flags, Conn::kDefaultPolicy);
  EXPECT_EQ(Conn::kDefaultPolicy, 0x2F0000u);
  EXPECT_NE(a->GetKey(), b->GetKey());
  lyx::intrusive_ptr<Conn> child(new (kLocalPool) Conn(a->GetKey()));
  EXPECT_EQ(child->GetKey(), a->GetKey());

  uint32_t saved = Conn::l_default_policy;
  Conn::l_default_policy &= ~uint32_t{ConnFlags::Decapsulate};
  lyx::intrusive_ptr<Conn> c(new (kLocalPool) Conn());
  EXPECT_EQ(c->flags & ConnFlags::Decapsulate, 0u);
  Conn::l_default_policy = saved;

  c->ClearFlags(0x0008);
  EXPECT_EQ(c->flags & ConnFlags::Follow, 0u);
  EXPECT_NE(c->flags & ConnFlags::Subclassify, 0u);
}

TEST(Conn, DirectionPicksTheBuffers) {
  lyx::intrusive_ptr<Conn> c(new (kLocalPool) Conn());
  EXPECT_TRUE(c->IsForward());
  EXPECT_EQ(&c->DirectionBuffer(), &c->buffers[0]);
  EXPECT_EQ(&c->OtherBuffer(), &c->buffers[1]);
  c->SetDirection(1);
  EXPECT_TRUE(c->IsReverse());
  EXPECT_EQ(&c->DirectionBuffer(), &c->buffers[1]);
  EXPECT_EQ(&c->OtherBuffer(), &c->buffers[0]);
}

}  // namespace
}  // namespace zorv

// The per-connection dispatcher base: one chain per connection.
#include <gtest/gtest.h>

#include <vector>

#include "answering_inspector.h"
#include "engine_fixture.h"
#include "zorv/conn.h"
#include "zorv/memtag_guard.h"
#include "framework/slow_inspector.h"

namespace zorv {
namespace {

using Child = testing::Answering;

struct Dispatcher : SlowInspector {
  bool Accept(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return accept; }
  void CreateInspectors(InspectorChain& chain) override {
    for (auto& c : children) chain.push_back(PrioritizedCallback(InspectorCallback(c.get()), 0));
  }
  bool accept = true;
  std::vector<lyx::intrusive_ptr<Child>> children;
};

class SlowInspectorTest : public ::testing::Test {
 protected:
  lyx::intrusive_ptr<Dispatcher> Make(std::vector<uint32_t> answers) {
    lyx::intrusive_ptr<Dispatcher> d(new (kLocalPool) Dispatcher());
    for (uint32_t a : answers) d->children.emplace_back(new (kLocalPool) Child(a));
    return d;
  }
  uint32_t Run(Dispatcher& d) { return d.Inspect(nullptr, packet, tuple, conn); }
  lyx::intrusive_ptr<Conn> conn{new (kLocalPool) Conn()};
  PktInfo packet;
  Tuple tuple;
};

TEST_F(SlowInspectorTest, ResultTable) {
  struct Case {
    std::vector<uint32_t> answers;
    uint32_t result;
    uint64_t entries_after;
  } cases[] = {
      {{0x01, 0x40}, 0x01, 1},   // one node stays, more data
      {{0x100}, 0x40, 0},        // end alone is not a claim the dispatcher passes on
      {{0x180}, 0x180, 0},
      {{0x40, 0x40}, 0x40, 0},   // every child gave up
      {{0x02}, 0x02, 0},
      {{0x8000}, 0x40, 0},
      {{0x41}, 0x40, 0},         // no match wins over more data
      {{0x01, 0x20}, 0x20, 0},
      {{}, 0x40, 0},
  };
  for (const Case& c : cases) {
    auto d = Make(c.answers);
    EXPECT_EQ(Run(*d), c.result);
    EXPECT_EQ(d->ConnectionCount(), c.entries_after);
  }
}

TEST_F(SlowInspectorTest, KeptNodesRunAgainAndDroppedOnesDoNot) {
  auto d = Make({0x01, 0x40});
  EXPECT_EQ(Run(*d), 0x01u);
  EXPECT_EQ(Run(*d), 0x01u);
  EXPECT_EQ(d->children[0]->calls, 2);
  EXPECT_EQ(d->children[1]->calls, 1);
  d->children[0]->answer = 0x80;
  EXPECT_EQ(Run(*d), 0x80u);
  EXPECT_EQ(d->ConnectionCount(), 0u);
}

TEST_F(SlowInspectorTest, RefusedConnectionGetsNoEntry) {
  auto d = Make({0x01});
  d->accept = false;
  EXPECT_EQ(Run(*d), 0x40u);
  EXPECT_EQ(d->ConnectionCount(), 0u);
  EXPECT_EQ(d->children[0]->calls, 0);
}

TEST_F(SlowInspectorTest, EntryThatCannotBeAllocatedAnswersNoMatch) {
  auto d = Make({0x01});
  {
    testing::HeapExhausted exhausted;
    EXPECT_EQ(Run(*d), 0x40u);
  }
  EXPECT_EQ(d->ConnectionCount(), 0u);
}

TEST_F(SlowInspectorTest, ConnectionsAreKeptApartAndOnEventForgetsOne) {
  auto d = Make({0x01});
  lyx::intrusive_ptr<Conn> other(new (kLocalPool) Conn());
  EXPECT_EQ(Run(*d), 0x01u);
  EXPECT_EQ(d->Inspect(nullptr, packet, tuple, other), 0x01u);
  EXPECT_EQ(d->ConnectionCount(), 2u);
  d->OnEvent(conn, 0);
  EXPECT_EQ(d->ConnectionCount(), 1u);
  d->OnEvent(conn, 3);  // absent: nothing happens
  EXPECT_EQ(d->ConnectionCount(), 1u);
}

TEST_F(SlowInspectorTest, ChildrenRunUnderSubTagTenAndTheTagIsRestored) {
  auto d = Make({0x01});
  MemTag::SetTag(0x00030002);
  Run(*d);
  EXPECT_EQ(d->children[0]->tag_seen, 0x0003000Au);
  EXPECT_EQ(MemTag::GetTag(), 0x00030002u);
  MemTag::SetTag(0);
}

TEST_F(SlowInspectorTest, DestroyingTheDispatcherReleasesEveryChain) {
  auto d = Make({0x01});
  lyx::intrusive_ptr<Child> child = d->children[0];
  Run(*d);
  EXPECT_EQ(child->RefCount(), 3);  // ours, the dispatcher's list, the chain
  d.reset();
  EXPECT_EQ(child->RefCount(), 1);
}

// A child that ends a connection's chain through the dispatcher's OnEvent
// (its own connection's or another's) while it runs, then answers.
struct Ender : Inspector {
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override {
    if (dispatcher && victim) dispatcher->OnEvent(victim, 0);
    return answer;
  }
  SlowInspector* dispatcher = nullptr;
  lyx::intrusive_ptr<Conn> victim;
  uint32_t answer = kMoreData;
};

struct EndingDispatcher : SlowInspector {
  bool Accept(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return true; }
  void CreateInspectors(InspectorChain& chain) override {
    chain.push_back(PrioritizedCallback(InspectorCallback(ender.get()), 0));
    chain.push_back(PrioritizedCallback(InspectorCallback(after.get()), 0));
  }
  lyx::intrusive_ptr<Ender> ender{new (kLocalPool) Ender()};
  lyx::intrusive_ptr<Child> after{new (kLocalPool) Child(kMoreData)};
};

// Ending its own connection stops the walk: the children after it do not
// run and the answer is the ended connection's; ending another
// connection leaves the running walk alone.
TEST_F(SlowInspectorTest, ChildThatEndsAChainWhileItRuns) {
  struct Case {
    const char* what;
    bool own;
    uint32_t answer;
    uint32_t result;
    int after_calls;
    uint64_t entries_after;
  } cases[] = {
      {"own, more data", true, kMoreData, kNoMatch, 0, 0},
      {"own, done", true, kDone, kDone, 0, 0},
      {"own, end without a claim", true, 0x100, kNoMatch, 0, 0},
      {"another, more data", false, kMoreData, kMoreData, 1, 1},
      {"another, done", false, kDone, kDone, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lyx::intrusive_ptr<EndingDispatcher> d(new (kLocalPool) EndingDispatcher());
    lyx::intrusive_ptr<Conn> other(new (kLocalPool) Conn());
    d->ender->answer = kMoreData;
    ASSERT_EQ(d->Inspect(nullptr, packet, tuple, other), kMoreData);
    ASSERT_EQ(d->ConnectionCount(), 1u);
    d->after->calls = 0;
    d->ender->dispatcher = d.get();
    d->ender->victim = c.own ? conn : other;
    d->ender->answer = c.answer;
    EXPECT_EQ(d->Inspect(nullptr, packet, tuple, conn), c.result);
    EXPECT_EQ(d->after->calls, c.after_calls);
    EXPECT_EQ(d->ConnectionCount(), c.entries_after + (c.own ? 1u : 0u)) << "the other connection's chain";
    d->ender->victim.reset();
    d->ForgetConnections();
  }
}

TEST_F(SlowInspectorTest, NoConnectionAnswersNoMatch) {
  auto d = Make({0x01});
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(d->Inspect(nullptr, packet, tuple, none), 0x40u);
}

}  // namespace
}  // namespace zorv

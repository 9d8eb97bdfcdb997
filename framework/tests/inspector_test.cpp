// Inspector callbacks and the chains that hold them.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "answering_inspector.h"
#include "engine_fixture.h"
#include "zorv/conn.h"
#include "zorv/inspector_chain.h"

namespace zorv {
namespace {

using testing::Answering;

// A second base in front of Inspector, so that members need an adjustment.
struct Padding {
  virtual ~Padding() = default;
  uint64_t filler[3] = {};
};

struct TwoMembers : Padding, Inspector {
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return 0x01; }
  uint32_t OnHost(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
    seen = this;
    return 0x80;
  }
  TwoMembers* seen = nullptr;
};

struct CallArgs {
  PktInfo packet;
  Tuple tuple;
  lyx::intrusive_ptr<Conn> conn;
  uint32_t Call(const InspectorCallback& cb) { return cb(nullptr, packet, tuple, conn); }
};

TEST(InspectorCallback, DefaultMemberRunsTheInspectorsOwnInspect) {
  lyx::intrusive_ptr<Answering> a(new (kLocalPool) Answering(0x02));
  InspectorCallback cb(a.get());
  CallArgs args;
  EXPECT_EQ(args.Call(cb), 0x02u);
  EXPECT_EQ(a->calls, 1);
  EXPECT_EQ(cb.code(), &InspectDispatch);
  EXPECT_EQ(cb.adjust(), 0);
}

TEST(InspectorCallback, BoundMemberGetsTheAdjustedObject) {
  lyx::intrusive_ptr<TwoMembers> t(new (kLocalPool) TwoMembers());
  InspectorCallback cb = InspectorCallback::Bind<&TwoMembers::OnHost>(t.get());
  EXPECT_NE(cb.adjust(), 0);
  CallArgs args;
  EXPECT_EQ(args.Call(cb), 0x80u);
  EXPECT_EQ(t->seen, t.get());
  EXPECT_FALSE(cb == InspectorCallback(t.get()));
  EXPECT_TRUE(cb == InspectorCallback::Bind<&TwoMembers::OnHost>(t.get()));
}

TEST(InspectorCallback, CopiesHoldReferencesAndAssignmentMovesThem) {
  lyx::intrusive_ptr<Answering> a(new (kLocalPool) Answering(0x40));
  lyx::intrusive_ptr<Answering> b(new (kLocalPool) Answering(0x80));
  InspectorCallback first(a.get());
  EXPECT_EQ(a->RefCount(), 2);
  {
    InspectorCallback copy = first;
    EXPECT_EQ(a->RefCount(), 3);
    copy = InspectorCallback(b.get());
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(b->RefCount(), 2);
  }
  EXPECT_EQ(b->RefCount(), 1);
  first.reset();
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_TRUE(first.empty());
}

TEST(InspectorCallback, EmptyCallbackAnswersNoMatch) {
  CallArgs args;
  EXPECT_EQ(args.Call(InspectorCallback()), 0x40u);
}

TEST(InspectorChain, PushBackWithoutMemoryLeavesTheChainAndReportsFalse) {
  lyx::intrusive_ptr<Answering> a(new (kLocalPool) Answering(0x40));
  InspectorChain chain;
  ASSERT_TRUE(chain.push_back(PrioritizedCallback(InspectorCallback(a.get()), 30)));
  {
    testing::HeapExhausted exhausted;
    EXPECT_FALSE(chain.push_back(PrioritizedCallback(InspectorCallback(a.get()), 20)));
  }
  EXPECT_EQ(chain.size(), 1u);
  EXPECT_EQ(a->RefCount(), 2);
  chain.clear();
  EXPECT_EQ(a->RefCount(), 1);
}

TEST(InspectorChain, InsertByPriorityOrdersStablyAndKeepsOneEntryPerCallback) {
  lyx::intrusive_ptr<Answering> a(new (kLocalPool) Answering(0x40));
  lyx::intrusive_ptr<Answering> b(new (kLocalPool) Answering(0x40));
  lyx::intrusive_ptr<Answering> c(new (kLocalPool) Answering(0x40));
  lyx::intrusive_ptr<Answering> d(new (kLocalPool) Answering(0x40));
  InspectorChain chain;
  EXPECT_TRUE(chain.InsertByPriority({InspectorCallback(a.get()), 30}));
  EXPECT_TRUE(chain.InsertByPriority({InspectorCallback(b.get()), 20}));
  EXPECT_TRUE(chain.InsertByPriority({InspectorCallback(c.get()), 30}));
  EXPECT_TRUE(chain.InsertByPriority({InspectorCallback(d.get()), 1}));
  EXPECT_TRUE(chain.InsertByPriority({InspectorCallback(a.get()), 1}));  // present: not again
  std::vector<std::pair<Inspector*, int32_t>> got;
  for (auto& e : chain) got.emplace_back(e.callback.object(), e.priority);
  std::vector<std::pair<Inspector*, int32_t>> want = {{d.get(), 1}, {b.get(), 20}, {a.get(), 30}, {c.get(), 30}};
  EXPECT_EQ(got, want);
}

TEST(InspectorChain, RemoveTakesTheFirstEqualCallbackAndUniqueKeepsEachCallbacksFirstEntry) {
  lyx::intrusive_ptr<Answering> a(new (kLocalPool) Answering(0x40));
  lyx::intrusive_ptr<Answering> b(new (kLocalPool) Answering(0x40));
  lyx::intrusive_ptr<Answering> c(new (kLocalPool) Answering(0x40));
  auto entries = [](const InspectorChain& chain) {
    std::vector<std::pair<Inspector*, int32_t>> got;
    for (auto& e : chain) got.emplace_back(e.callback.object(), e.priority);
    return got;
  };
  InspectorChain chain;
  for (auto [inspector, priority] : std::vector<std::pair<Answering*, int32_t>>{
           {a.get(), 30}, {b.get(), 20}, {a.get(), 1}, {c.get(), 30}, {b.get(), 40}, {a.get(), 30}})
    ASSERT_TRUE(chain.push_back({InspectorCallback(inspector), priority}));
  chain.Unique();  // the same inspector and member, whatever the priority
  std::vector<std::pair<Inspector*, int32_t>> want = {{a.get(), 30}, {b.get(), 20}, {c.get(), 30}};
  EXPECT_EQ(entries(chain), want);
  EXPECT_EQ(a->RefCount(), 2);  // the unlinked entries gave their references back
  ASSERT_TRUE(chain.push_back({InspectorCallback(b.get()), 1}));
  EXPECT_TRUE(chain.Remove(InspectorCallback(b.get())));
  want = {{a.get(), 30}, {c.get(), 30}, {b.get(), 1}};
  EXPECT_EQ(entries(chain), want);
  lyx::intrusive_ptr<Answering> other(new (kLocalPool) Answering(0x40));
  EXPECT_FALSE(chain.Remove(InspectorCallback(other.get())));
  EXPECT_EQ(chain.size(), 3u);
}

}  // namespace
}  // namespace zorv

// The generic entry points: version check, instance creation and teardown.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"

namespace zorv {
namespace {

struct Calls {
  int init_thread = 0;
  int exit_thread = 0;
  int destroyed = 0;
  bool init_result = true;
};
Calls g_calls;

class WithInitThread : public Inspector, public PluginImpl<WithInitThread> {
 public:
  ~WithInitThread() override { ++g_calls.destroyed; }
  bool InitThread() {
    ++g_calls.init_thread;
    count_during_init = RefCount();
    return g_calls.init_result;
  }
  void Initialize() {}
  void ExitThread() { ++g_calls.exit_thread; }
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  int count_during_init = -1;
};

class Plain : public Inspector, public PluginImpl<Plain> {
 public:
  void Initialize() {}
  void ExitThread() {}
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
};

TEST(CheckVersion, ComparesMajorMinorPatchAndAlwaysCopiesOwnRecord) {
  const PluginVersion own{4, 1, 0, 42, "6"};
  struct Case {
    PluginVersion engine;
    bool compatible;
  } cases[] = {
      {{4, 1, 0, 7}, true},
      {{4, 1, 0, 42}, true},
      {{4, 2, 0, 42}, false},
      {{3, 1, 0, 42}, false},
      {{4, 1, 1, 42}, false},
  };
  for (auto& c : cases) {
    PluginVersion out{9, 9, 9, 9, "x"};
    EXPECT_EQ(PluginEntries<Plain>::CheckVersion(&c.engine, &out, own), c.compatible);
    EXPECT_EQ(out.major, 4u);
    EXPECT_EQ(out.minor, 1u);
    EXPECT_EQ(out.patch, 0u);
    EXPECT_EQ(out.build, 42u);
    EXPECT_STREQ(out.text, "6");
  }
}

TEST(PluginVersion, TextConstructorCopiesWithoutTerminatorIntoZeroedField) {
  PluginVersion v{4, 1, 0, 42, "12"};
  EXPECT_EQ(v.text[0], '1');
  EXPECT_EQ(v.text[1], '2');
  for (int i = 2; i < 16; ++i) EXPECT_EQ(v.text[i], 0);
}

TEST(CreateInstance, PlainFormLeavesCountOneAndDestroyFrees) {
  int64_t before = testing::LiveHeapBytes();
  ASSERT_TRUE(PluginEntries<Plain>::CreateInstance());
  Plain* p = ThreadInstance<Plain>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->RefCount(), 1);
  EXPECT_EQ(PoolOf(p), kLocalPool);
  EXPECT_TRUE(PluginEntries<Plain>::BindInstance());
  EXPECT_TRUE(PluginEntries<Plain>::DestroyInstance());
  EXPECT_EQ(ThreadInstance<Plain>(), nullptr);
  EXPECT_EQ(testing::LiveHeapBytes(), before);
  // An empty slot is nothing to do.
  EXPECT_TRUE(PluginEntries<Plain>::DestroyInstance());
}

TEST(CreateInstance, InitThreadRunsBeforeTheSlotReference) {
  g_calls = {};
  ASSERT_TRUE(PluginEntries<WithInitThread>::CreateInstance());
  WithInitThread* p = ThreadInstance<WithInitThread>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->count_during_init, 0);
  EXPECT_EQ(p->RefCount(), 1);
  PluginEntries<WithInitThread>::DestroyInstance();
  EXPECT_EQ(g_calls.exit_thread, 1);
  EXPECT_EQ(g_calls.destroyed, 1);
}

TEST(CreateInstance, FailedInitThreadCallsExitThreadOnceAndClearsSlot) {
  g_calls = {};
  g_calls.init_result = false;
  int64_t before = testing::LiveHeapBytes();
  EXPECT_FALSE(PluginEntries<WithInitThread>::CreateInstance());
  EXPECT_EQ(ThreadInstance<WithInitThread>(), nullptr);
  EXPECT_EQ(g_calls.init_thread, 1);
  EXPECT_EQ(g_calls.exit_thread, 1);
  EXPECT_EQ(g_calls.destroyed, 1);
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

TEST(CreateInstance, AllocationFailureRecordsErrorTwelve) {
  ClearError();
  {
    testing::HeapExhausted no_memory;
    EXPECT_FALSE(PluginEntries<Plain>::CreateInstance());
  }
  EXPECT_EQ(LastError(), 12);
  EXPECT_EQ(ThreadInstance<Plain>(), nullptr);
}

TEST(ThreadLocal, EngineInstancesHaveSeparateSlots) {
  ASSERT_TRUE(PluginEntries<Plain>::CreateInstance());
  Plain* first = ThreadInstance<Plain>();
  SetThreadInstance(1);
  EXPECT_EQ(ThreadInstance<Plain>(), nullptr);
  ASSERT_TRUE(PluginEntries<Plain>::CreateInstance());
  EXPECT_NE(ThreadInstance<Plain>(), first);
  PluginEntries<Plain>::DestroyInstance();
  SetThreadInstance(0);
  EXPECT_EQ(ThreadInstance<Plain>(), first);
  PluginEntries<Plain>::DestroyInstance();
}

}  // namespace
}  // namespace zorv

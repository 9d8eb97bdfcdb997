// The protocol list of a connection and the pushers that write it.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/inspector_callback.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

std::vector<int32_t> Entries(const AppStack& s) {
  std::vector<int32_t> out;
  for (int32_t id : s) out.push_back(id);
  return out;
}

void Fill(AppStack& s, std::vector<int32_t> ids, int32_t current) {
  s.clear();
  for (int32_t id : ids) s.Push(id, false);
  s.SetCurrent(current);
}

struct Plugin : Inspector, RuleCallbacks<Plugin> {
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return 0x40; }
  int32_t ProtocolId() const { return 9; }
  InspectorCallback Chat() { return InspectorCallback::Bind<&Plugin::PushIfNotCurrent<&Plugin::chat_id>>(this); }
  InspectorCallback Second() {
    return InspectorCallback::Bind<&Plugin::PushSecondProtocol<&Plugin::video_id>>(this);
  }
  InspectorCallback AppAndVideo() {
    return InspectorCallback::Bind<&Plugin::PushProtocolIds<&Plugin::app_id, &Plugin::video_id>>(this);
  }
  InspectorCallback AppThenVideo() {
    return InspectorCallback::Bind<&Plugin::PushAppThenMediaIds<&Plugin::app_id, &Plugin::video_id>>(this);
  }
  int32_t video_id = 5;  // members in any order
  int32_t chat_id = 7;
  int32_t app_id = 4;
};

class AppStackTest : public ::testing::Test {
 protected:
  void TearDown() override { FailNextAllocations(0); }
  lyx::intrusive_ptr<Conn> conn{new (kLocalPool) Conn()};
  PktInfo packet;
  Tuple tuple;
};

TEST_F(AppStackTest, PushersAppendUnlessTheirIdentifierIsAlreadyTheTop) {
  struct Case {
    std::vector<int32_t> before;
    int32_t current;
    std::vector<int32_t> after;
    int32_t current_after;
  } cases[] = {
      {{1, 2}, 2, {1, 2, 7}, 7},
      {{1, 7}, 1, {1, 7}, 1},  // last entry equals: nothing changes
      {{}, 7, {}, 7},          // empty list whose current equals: nothing changes
      {{}, 0, {7}, 7},
      {{7, 1}, 1, {7, 1, 7}, 7},
  };
  // The custom-rule pusher of 7, and a plug-in's PushIfNotCurrent of its
  // member holding 7.
  lyx::intrusive_ptr<AppPusher> pusher(new (kLocalPool) AppPusher(7));
  lyx::intrusive_ptr<Plugin> p(new (kLocalPool) Plugin());
  for (InspectorCallback push : {InspectorCallback(pusher.get()), p->Chat()}) {
    for (const Case& c : cases) {
      Fill(conn->app_stack, c.before, c.current);
      EXPECT_EQ(push(nullptr, packet, tuple, conn), 0x80u);
      EXPECT_EQ(Entries(conn->app_stack), c.after);
      EXPECT_EQ(conn->app_stack.Current(), c.current_after);
    }
  }
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(p->Chat()(nullptr, packet, tuple, none), 0x80u);
}

TEST_F(AppStackTest, TheSecondProtocolPusherAppendsEvenOverItself) {
  lyx::intrusive_ptr<Plugin> p(new (kLocalPool) Plugin());
  Fill(conn->app_stack, {1, 5}, 5);
  EXPECT_EQ(p->Second()(nullptr, packet, tuple, conn), 0x80u);
  EXPECT_EQ(Entries(conn->app_stack), (std::vector<int32_t>{1, 5, 5}));
  EXPECT_EQ(conn->app_stack.Current(), 5);
  Fill(conn->app_stack, {1, 2}, 2);
  FailNextAllocations(1);  // the oldest entry makes room
  EXPECT_EQ(p->Second()(nullptr, packet, tuple, conn), 0x80u);
  FailNextAllocations(0);
  EXPECT_EQ(Entries(conn->app_stack), (std::vector<int32_t>{2, 5}));
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(p->Second()(nullptr, packet, tuple, none), 0x80u);
}

TEST_F(AppStackTest, PushWithoutANodeDropsTheOldestEntryAndTriesOnce) {
  struct Case {
    uint32_t failures;
    std::vector<int32_t> before;
    std::vector<int32_t> after;
    int32_t current_after;
  } cases[] = {
      {1, {1, 2}, {2, 3}, 3},  // first allocation fails, second succeeds
      {2, {1, 2}, {2}, 2},     // both fail: the oldest is gone, current unchanged
      {1, {}, {}, 2},          // empty list: nothing to give up
  };
  lyx::intrusive_ptr<AppPusher> pusher(new (kLocalPool) AppPusher(3));
  for (const Case& c : cases) {
    Fill(conn->app_stack, c.before, 2);
    FailNextAllocations(c.failures);
    EXPECT_EQ(pusher->Inspect(nullptr, packet, tuple, conn), 0x80u);
    FailNextAllocations(0);
    EXPECT_EQ(Entries(conn->app_stack), c.after);
    EXPECT_EQ(conn->app_stack.Current(), c.current_after);
  }
}

TEST_F(AppStackTest, PushReportsTheNodeAndSetsCurrentOnlyWhenAskedAndAppended) {
  AppStack& s = conn->app_stack;
  s.SetCurrent(5);
  EXPECT_EQ(*s.Push(8, false), 8);
  EXPECT_EQ(s.Current(), 5);
  EXPECT_EQ(*s.Push(9, true), 9);
  EXPECT_EQ(s.Current(), 9);
  s.clear();
  FailNextAllocations(1);
  EXPECT_EQ(s.Push(4, true), s.end());
  EXPECT_EQ(s.Current(), 9);
}

TEST_F(AppStackTest, PushesAccountUnderCategoryOneKeepingTheSubTag) {
  auto bytes_of = [](uint32_t tag) {
    for (auto& [t, n] : HeapBytesByTag())
      if (t == tag) return n;
    return int64_t{0};
  };
  MemTag::SetTag(0x0005000B);
  int64_t before = bytes_of(0x0001000B);
  conn->app_stack.Push(1, true);
  conn->app_stack.PushFront(2);
  EXPECT_GT(bytes_of(0x0001000B), before);
  EXPECT_EQ(MemTag::GetTag(), 0x0005000Bu);
  MemTag::SetTag(0);
}

TEST_F(AppStackTest, PushFrontMirrorsPushAndNeverChangesCurrent) {
  struct Case {
    uint32_t failures;
    std::vector<int32_t> before;
    std::vector<int32_t> after;
  } cases[] = {
      {0, {1, 2}, {7, 1, 2}},
      {1, {1, 2}, {7, 1}},  // the newest entry is given up
      {1, {}, {}},
  };
  for (const Case& c : cases) {
    Fill(conn->app_stack, c.before, 4);
    FailNextAllocations(c.failures);
    conn->app_stack.PushFront(7);
    FailNextAllocations(0);
    EXPECT_EQ(Entries(conn->app_stack), c.after);
    EXPECT_EQ(conn->app_stack.Current(), 4);
  }
}

TEST_F(AppStackTest, ResetCurrentFallsBackToTheLastEntry) {
  AppStack& s = conn->app_stack;
  Fill(s, {1, 2}, 7);
  EXPECT_FALSE(s.ResetCurrent(3));
  EXPECT_EQ(s.Current(), 7);
  EXPECT_TRUE(s.ResetCurrent(7));
  EXPECT_EQ(s.Current(), 2);
  Fill(s, {}, 7);
  EXPECT_TRUE(s.ResetCurrent(7));
  EXPECT_EQ(s.Current(), 7);
}

TEST_F(AppStackTest, SharedRuleCallbacks) {
  lyx::intrusive_ptr<Plugin> p(new (kLocalPool) Plugin());
  auto run = [&](InspectorCallback cb) { return cb(nullptr, packet, tuple, conn); };
  Fill(conn->app_stack, {9}, 9);
  EXPECT_EQ(run(InspectorCallback::Bind<&Plugin::ReturnNoMatch>(p.get())), 0x40u);
  EXPECT_EQ(run(InspectorCallback::Bind<&Plugin::ReturnDone>(p.get())), 0x80u);
  EXPECT_EQ(run(InspectorCallback::Bind<&Plugin::PushProtocolId>(p.get())), 0x80u);
  EXPECT_EQ(Entries(conn->app_stack), (std::vector<int32_t>{9}));
  EXPECT_EQ(run(InspectorCallback::Bind<&Plugin::AppendProtocolId>(p.get())), 0x80u);
  EXPECT_EQ(Entries(conn->app_stack), (std::vector<int32_t>{9, 9}));
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(InspectorCallback::Bind<&Plugin::PushProtocolId>(p.get())(nullptr, packet, tuple, none), 0x80u);
}

TEST_F(AppStackTest, PushProtocolIdsPushesTheFirstMemberAndAppendsTheSecond) {
  lyx::intrusive_ptr<Plugin> p(new (kLocalPool) Plugin());
  struct Case {
    std::vector<int32_t> before;
    uint32_t failures;
    std::vector<int32_t> after;
    int32_t current_after;
  } cases[] = {
      {{1, 2}, 0, {1, 2, 4, 5}, 4},
      {{4, 5}, 0, {4, 5, 4, 5}, 4},  // no look at the top
      {{1, 2}, 1, {2, 4, 5}, 4},     // the first push gives up the oldest entry
  };
  for (const Case& c : cases) {
    Fill(conn->app_stack, c.before, 2);
    FailNextAllocations(c.failures);
    EXPECT_EQ(p->AppAndVideo()(nullptr, packet, tuple, conn), 0x80u);
    FailNextAllocations(0);
    EXPECT_EQ(Entries(conn->app_stack), c.after);
    EXPECT_EQ(conn->app_stack.Current(), c.current_after);
  }
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(p->AppAndVideo()(nullptr, packet, tuple, none), 0x80u);
}

TEST_F(AppStackTest, PushAppThenMediaLooksAtTheTopFirst) {
  lyx::intrusive_ptr<Plugin> p(new (kLocalPool) Plugin());
  struct Case {
    std::vector<int32_t> before;
    int32_t current;
    std::vector<int32_t> after;
    int32_t current_after;
  } cases[] = {
      {{1, 2}, 2, {1, 2, 4, 5}, 4},
      {{1, 4}, 4, {1, 4}, 4},        // the application is the top: nothing
      {{4, 5}, 4, {4, 5, 4, 5}, 4},  // the media label is the top, not the application
      {{}, 4, {}, 4},                // an empty list's top is its current identifier
  };
  for (const Case& c : cases) {
    Fill(conn->app_stack, c.before, c.current);
    EXPECT_EQ(p->AppThenVideo()(nullptr, packet, tuple, conn), 0x80u);
    EXPECT_EQ(Entries(conn->app_stack), c.after);
    EXPECT_EQ(conn->app_stack.Current(), c.current_after);
  }
  lyx::intrusive_ptr<Conn> none;
  PushAppThenMedia(none, 4, 5);
}

}  // namespace
}  // namespace zorv

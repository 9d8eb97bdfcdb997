// The attribute manager: ids follow subscriptions, dispatch reaches the sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "test_workers.h"
#include "zorv/attribute.h"
#include "zorv/flow_string.h"
#include "framework/trie.h"

namespace zorv {
namespace {

using NameTrie = trie<int, char_traits_nocase, 1>;

struct Change {
  std::string name;
  int32_t old_id, new_id;
  void* context;
};
std::vector<Change> g_changes;
void Record(const char* name, int32_t old_id, int32_t new_id, void* context) {
  g_changes.push_back({name, old_id, new_id, context});
}

struct Delivered {
  void* conn;
  std::string name, value;
  int32_t more, context;
};
std::vector<Delivered> g_delivered;
void Sink(void* context, void* conn, const char* name, const uint8_t* value, uint64_t length, int32_t more,
          int32_t dispatch_context) {
  EXPECT_EQ(context, &g_delivered);
  g_delivered.push_back({conn, name, std::string(reinterpret_cast<const char*>(value), length), more,
                         dispatch_context});
}

// Ids found for a member name in a trie.
std::vector<int> Ids(const NameTrie& t, const char* member) {
  std::vector<int> ids;
  t.lookup(member, [](const char*, uint64_t, uint64_t, uint64_t, void* ctx, int id) {
    static_cast<std::vector<int>*>(ctx)->push_back(id);
  }, &ids);
  return ids;
}

TEST(AttributeMgr, IdFollowsSubscriptionsMadeAfterRegistering) {
  ASSERT_TRUE(AttributeMgr::Create("late.hdr"));
  int32_t id = -1;
  ASSERT_TRUE(AttributeMgr::Register("late.hdr", &id));
  EXPECT_EQ(id, 0);
  ASSERT_TRUE(SubscribeAttribute("late.hdr"));
  EXPECT_GT(id, 0);
  ASSERT_TRUE(UnsubscribeAttribute("late.hdr"));
  EXPECT_EQ(id, 0);
  EXPECT_FALSE(UnsubscribeAttribute("late.hdr"));
  EXPECT_TRUE(AttributeMgr::Unregister("late.hdr"));
  EXPECT_FALSE(AttributeMgr::Unregister("late.hdr"));
}

TEST(AttributeMgr, NotificationTellsOfSubscriptionsBeforeAndAfterRegistering) {
  ASSERT_TRUE(AttributeMgr::Create("early.imsi"));
  ASSERT_TRUE(SubscribeAttribute("early.imsi"));
  g_changes.clear();
  int context = 0;
  int32_t id = 0;
  ASSERT_TRUE(AttributeMgr::Instance()->Register("early.imsi", &Record, &context));
  ASSERT_TRUE(AttributeMgr::Register("early.imsi", &id));
  ASSERT_EQ(g_changes.size(), 1u);
  EXPECT_EQ(g_changes[0].name, "early.imsi");
  EXPECT_EQ(g_changes[0].old_id, 0);
  EXPECT_EQ(g_changes[0].new_id, id);
  EXPECT_GT(id, 0);
  EXPECT_EQ(g_changes[0].context, &context);
  ASSERT_TRUE(UnsubscribeAttribute("early.imsi"));
  ASSERT_EQ(g_changes.size(), 2u);
  EXPECT_EQ(g_changes[1].old_id, g_changes[0].new_id);
  EXPECT_EQ(g_changes[1].new_id, 0);
  EXPECT_TRUE(AttributeMgr::Unregister("early.imsi"));
}

TEST(AttributeMgr, UnknownNamesAreRefused) {
  ASSERT_TRUE(AttributeMgr::Create("known.name"));
  ASSERT_TRUE(AttributeMgr::Create("known.family."));
  int32_t id = 7;
  EXPECT_FALSE(AttributeMgr::Register("unknown.name", &id));
  EXPECT_EQ(id, 0);
  EXPECT_FALSE(AttributeMgr::Register("known.family.", &id));  // families register tries
  EXPECT_FALSE(AttributeMgr::Register(nullptr, &id));
  EXPECT_FALSE(AttributeMgr::Register("unknown.name", &Record, nullptr));
  NameTrie names;
  EXPECT_FALSE(AttributeMgr::Register("known.name", &names));  // not a family
  for (const char* p : {"unknown.name", "unknown.", "known.nam", "", "known.family.x.", "known.family"})
    EXPECT_FALSE(SubscribeAttribute(p)) << p;
  EXPECT_FALSE(AttributeMgr::Create(""));
  EXPECT_FALSE(AttributeMgr::Create(nullptr));
  EXPECT_FALSE(AttributeMgr::Create("all"));
  EXPECT_TRUE(AttributeMgr::Create("known.name"));     // declared again: same kind
  EXPECT_TRUE(AttributeMgr::Create("known.family."));
}

TEST(AttributeMgr, PatternsSelectNames) {
  ASSERT_TRUE(AttributeMgr::Create("pat.a.one"));
  ASSERT_TRUE(AttributeMgr::Create("pat.a.two"));
  ASSERT_TRUE(AttributeMgr::Create("pat.b"));
  struct Case {
    const char* pattern;
    bool one, two, b;
  } cases[] = {
      {"pat.a.one", true, false, false},
      {"pat.a.", true, true, false},
      {"pat.", true, true, true},
      {"all", true, true, true},
  };
  // On a worker of its own, so that "all" leaves the main thread alone.
  testing::TestWorkers pool(1);
  for (auto& c : cases) {
    pool.RunOnAll([&](unsigned) {
      int32_t one = 0, two = 0, b = 0;
      ASSERT_TRUE(AttributeMgr::Register("pat.a.one", &one));
      ASSERT_TRUE(AttributeMgr::Register("pat.a.two", &two));
      ASSERT_TRUE(AttributeMgr::Register("pat.b", &b));
      ASSERT_TRUE(SubscribeAttribute(c.pattern));
      EXPECT_EQ(one > 0, c.one) << c.pattern;
      EXPECT_EQ(two > 0, c.two) << c.pattern;
      EXPECT_EQ(b > 0, c.b) << c.pattern;
      EXPECT_TRUE(one == 0 || one != two);
      ASSERT_TRUE(UnsubscribeAttribute(c.pattern));
      for (const char* n : {"pat.a.one", "pat.a.two", "pat.b"}) AttributeMgr::Unregister(n);
    });
  }
}

TEST(AttributeMgr, FamilyTrieHoldsEachSubscribedMember) {
  ASSERT_TRUE(AttributeMgr::Create("fam.request.header.", [](const char* name) {
    const char* member = name + sizeof("fam.request.header.") - 1;
    for (const char* p = member; *p; ++p)
      if (*p == ':' || *p < '!' || *p > '~') return false;
    return *member != 0;
  }));
  NameTrie names;
  ASSERT_TRUE(AttributeMgr::Register("fam.request.header.", &names));
  EXPECT_TRUE(names.empty());
  ASSERT_TRUE(SubscribeAttribute("fam.request.header.User-Agent"));
  ASSERT_TRUE(SubscribeAttribute("fam.request.header.Host"));
  EXPECT_FALSE(SubscribeAttribute("fam.request.header.Bad:Name"));
  EXPECT_FALSE(SubscribeAttribute("fam.request.header.Two Words"));
  std::vector<int> ua = Ids(names, "user-agent");  // members compare without case
  ASSERT_EQ(ua.size(), 1u);
  EXPECT_GT(ua[0], 0);
  ASSERT_EQ(Ids(names, "Host").size(), 1u);
  EXPECT_NE(Ids(names, "Host")[0], ua[0]);
  ASSERT_TRUE(UnsubscribeAttribute("fam.request.header.Host"));
  EXPECT_TRUE(Ids(names, "Host").empty());
  // A registrant that leaves takes the engine's entries with it.
  EXPECT_TRUE(AttributeMgr::Unregister("fam.request.header."));
  EXPECT_TRUE(names.empty());
  ASSERT_TRUE(UnsubscribeAttribute("fam.request.header.User-Agent"));
}

TEST(AttributeMgr, AllAndPrefixesTakeAFamilyWholeThroughItsEveryMemberEntry) {
  ASSERT_TRUE(AttributeMgr::Create("whole.request.", [](const char* name) {
    const char* member = name + sizeof("whole.request.") - 1;
    for (const char* p = member; *p; ++p)
      if (*p < 'a' || *p > 'z') return false;
    return *member != 0;
  }));
  NameTrie names;
  ASSERT_TRUE(AttributeMgr::Register("whole.request.", &names));
  g_delivered.clear();
  SetAttributeSink(&Sink, &g_delivered);
  // A pattern is taken whole by "all", by the family's name and by any
  // prefix of it; a member's own name is not.
  for (const char* pattern : {"all", "whole.", "whole.request."}) {
    ASSERT_TRUE(SubscribeAttribute(pattern)) << pattern;
    const std::vector<int> every = Ids(names, AttributeMgr::kEveryMember);
    ASSERT_EQ(every.size(), 1u) << pattern;
    AttributeMgr::DispatchMember(every[0], "nick", 4, "NICK alice", 10, 0, 7);
    AttributeMgr::DispatchMember(every[0], "Bad", 3, "refused by the member check", 27, 0, 0);
    AttributeMgr::DispatchMember(every[0], "", 0, "no member", 9, 0, 0);
    ASSERT_TRUE(UnsubscribeAttribute(pattern));
    EXPECT_TRUE(names.empty()) << pattern;
    AttributeMgr::DispatchMember(every[0], "nick", 4, "after leaving", 13, 0, 0);
  }
  ASSERT_EQ(g_delivered.size(), 3u);
  for (const Delivered& d : g_delivered) {
    EXPECT_EQ(d.name, "whole.request.nick");
    EXPECT_EQ(d.value, "NICK alice");
    EXPECT_EQ(d.context, 7);
  }
  // A member named beside "all" keeps its own entry and id.
  ASSERT_TRUE(SubscribeAttribute("whole.request.user"));
  ASSERT_TRUE(SubscribeAttribute("all"));
  ASSERT_EQ(Ids(names, "user").size(), 1u);
  ASSERT_EQ(Ids(names, AttributeMgr::kEveryMember).size(), 1u);
  EXPECT_NE(Ids(names, "user")[0], Ids(names, AttributeMgr::kEveryMember)[0]);
  ASSERT_TRUE(UnsubscribeAttribute("all"));
  ASSERT_TRUE(UnsubscribeAttribute("whole.request.user"));
  SetAttributeSink(nullptr, nullptr);
  EXPECT_TRUE(AttributeMgr::Unregister("whole.request."));
}

TEST(AttributeMgr, DispatchReachesTheSinkWithNameBytesAndConnection) {
  ASSERT_TRUE(AttributeMgr::Create("disp.url"));
  ASSERT_TRUE(AttributeMgr::Create("disp.other"));
  int32_t url = 0, other = 0;
  ASSERT_TRUE(AttributeMgr::Register("disp.url", &url));
  ASSERT_TRUE(AttributeMgr::Register("disp.other", &other));
  ASSERT_TRUE(SubscribeAttribute("disp.url"));
  g_delivered.clear();
  int conn = 0;
  SetAttributeSink(&Sink, &g_delivered);
  SetCurrentConnection(&conn);
  AttributeMgr::Dispatch(url, "/index.html", 11, 1, 3);
  AttributeMgr::Dispatch(0, "ignored", 7, 0, 0);
  AttributeMgr::Dispatch(other, "not subscribed", 14, 0, 0);
  AttributeMgr::Dispatch(12345, "no such id", 10, 0, 0);
  AttributeMgr::Dispatch(url, nullptr, 99, 0, 0);  // no bytes: an empty value
  ASSERT_EQ(g_delivered.size(), 2u);
  EXPECT_EQ(g_delivered[0].conn, &conn);
  EXPECT_EQ(g_delivered[0].name, "disp.url");
  EXPECT_EQ(g_delivered[0].value, "/index.html");
  EXPECT_EQ(g_delivered[0].more, 1);
  EXPECT_EQ(g_delivered[0].context, 3);
  EXPECT_EQ(g_delivered[1].value, "");
  SetAttributeSink(nullptr, nullptr);
  AttributeMgr::Dispatch(url, "x", 1, 0, 0);
  EXPECT_EQ(g_delivered.size(), 2u);
  SetCurrentConnection(nullptr);
  ASSERT_TRUE(UnsubscribeAttribute("disp.url"));
  AttributeMgr::Unregister("disp.url");
  AttributeMgr::Unregister("disp.other");
}

TEST(AttributeMgr, WindowOfAFlowBufferIsDispatchedAsOneValue) {
  ASSERT_TRUE(AttributeMgr::Create("win.body"));
  int32_t id = 0;
  ASSERT_TRUE(AttributeMgr::Register("win.body", &id));
  ASSERT_TRUE(SubscribeAttribute("win.body"));
  g_delivered.clear();
  SetAttributeSink(&Sink, &g_delivered);
  {
    FlowBuffer buffer;
    ASSERT_TRUE(buffer.Append("GET /a", 6));
    ASSERT_TRUE(buffer.Append("bc HTTP", 7));  // a second segment
    uint64_t b = buffer.Begin();
    AttributeMgr::Dispatch(id, FlowString(&buffer, b + 4, 5), 0, 0);    // across both segments
    AttributeMgr::Dispatch(id, FlowString(&buffer, b, 3), 1, 0);        // inside the first
    AttributeMgr::Dispatch(id, FlowString(&buffer, b + 10, 9), 0, 0);   // runs past the end
    AttributeMgr::Dispatch(id, FlowString(nullptr, 0, 4), 0, 0);
    AttributeMgr::Dispatch(0, FlowString(&buffer, b, 3), 0, 0);
  }
  ASSERT_EQ(g_delivered.size(), 2u);
  EXPECT_EQ(g_delivered[0].value, "/abc ");
  EXPECT_EQ(g_delivered[1].value, "GET");
  EXPECT_EQ(g_delivered[1].more, 1);
  SetAttributeSink(nullptr, nullptr);
  ASSERT_TRUE(UnsubscribeAttribute("win.body"));
  AttributeMgr::Unregister("win.body");
}

TEST(AttributeMgr, SubscriptionsBelongToOneThread) {
  ASSERT_TRUE(AttributeMgr::Create("thread.data"));
  testing::TestWorkers pool(2);
  static int32_t ids[2];
  pool.RunOnAll([](unsigned i) { ASSERT_TRUE(AttributeMgr::Register("thread.data", &ids[i])); });
  pool.RunOnAll([](unsigned i) {
    if (i == 0) ASSERT_TRUE(SubscribeAttribute("thread.data"));
  });
  EXPECT_GT(ids[0], 0);
  EXPECT_EQ(ids[1], 0);
  pool.RunOnAll([](unsigned) { AttributeMgr::Unregister("thread.data"); });
}

}  // namespace
}  // namespace zorv

// Configuration listeners: per-thread entries and change delivery.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "plugin_host.h"
#include "worker_pool.h"
#include "zorv/configuration.h"
#include "zorv/lyx/refcnt.h"

namespace zorv {
namespace {

struct Option : lyx::refcnt {
  std::vector<std::string> seen;  // "key previous value"
  std::thread::id thread;
  int value = 0;
};

void Listen(void* object, const char* key, const char* previous, const char* value) {
  auto* o = static_cast<Option*>(object);
  o->seen.push_back(std::string(key) + " " + previous + " " + value);
  o->thread = std::this_thread::get_id();
  o->value = murb_atoi(value);
}
void OtherListen(void* object, const char*, const char*, const char*) { static_cast<Option*>(object)->value = -1; }

lyx::intrusive_ptr<Option> MakeOption() { return lyx::intrusive_ptr<Option>(new (kLocalPool) Option); }

TEST(ConfigListener, ListenerSeesOnlyItsOwnKey) {
  ASSERT_TRUE(Configuration::SetItem("sip.maxpersist", "4"));
  ASSERT_TRUE(Configuration::SetItem("sip.other", "1"));
  auto option = MakeOption();
  ASSERT_TRUE(Configuration::AddListener("sip.maxpersist", option, &Listen));
  EXPECT_EQ(option->RefCount(), 2);  // the entry holds one
  ASSERT_TRUE(Configuration::Update("sip.other", "9"));
  EXPECT_TRUE(option->seen.empty());
  ASSERT_TRUE(Configuration::Update("sip.maxpersist", "12"));
  ASSERT_EQ(option->seen.size(), 1u);
  EXPECT_EQ(option->seen[0], "sip.maxpersist 4 12");
  EXPECT_EQ(option->value, 12);
  EXPECT_TRUE(Configuration::RemoveListener("sip.maxpersist", option, &Listen));
  EXPECT_EQ(option->RefCount(), 1);
  ASSERT_TRUE(Configuration::Update("sip.maxpersist", "13"));
  EXPECT_EQ(option->seen.size(), 1u);
}

TEST(ConfigListener, DuplicateEntriesAreRefusedAndWrongRemovalsChangeNothing) {
  ASSERT_TRUE(Configuration::SetItem("dup.key", "1"));
  auto option = MakeOption();
  auto stranger = MakeOption();
  ASSERT_TRUE(Configuration::AddListener("dup.key", option, &Listen));
  EXPECT_FALSE(Configuration::AddListener("dup.key", option, &Listen));
  EXPECT_EQ(option->RefCount(), 2);  // the refused add kept no reference
  struct Removal {
    const char* key;
    Option* object;
    ConfigListener listener;
  } wrong[] = {
      {"dup.key", stranger.get(), &Listen},
      {"dup.key", option.get(), &OtherListen},
      {"dup.ke", option.get(), &Listen},
      {"absent.key", option.get(), &Listen},
  };
  for (auto& r : wrong) EXPECT_FALSE(Configuration::RemoveListenerEntry(r.key, r.object, r.listener)) << r.key;
  ASSERT_TRUE(Configuration::Update("dup.key", "2"));
  EXPECT_EQ(option->seen.size(), 1u);
  EXPECT_TRUE(Configuration::RemoveListener("dup.key", option, &Listen));
  EXPECT_FALSE(Configuration::RemoveListener("dup.key", option, &Listen));
  EXPECT_FALSE(Configuration::AddListener("dup.key", lyx::intrusive_ptr<Option>(), &Listen));
}

TEST(ConfigListener, RefusedChangeReachesNoListener) {
  ASSERT_TRUE(Configuration::SetItem("guarded.key", "1"));
  ASSERT_TRUE(Configuration::RegisterValidator(
      "guarded.key", [](const char*, const char*, const char* v) { return murb_atoi(v) < 10; }));
  auto option = MakeOption();
  ASSERT_TRUE(Configuration::AddListener("guarded.key", option, &Listen));
  EXPECT_FALSE(Configuration::Update("guarded.key", "50"));
  EXPECT_TRUE(option->seen.empty());
  EXPECT_TRUE(Configuration::Update("guarded.key", "5"));
  EXPECT_EQ(option->value, 5);
  EXPECT_TRUE(Configuration::RemoveListener("guarded.key", option, &Listen));
}

TEST(ConfigListener, EmptyValueReadsAsZero) {
  ASSERT_TRUE(Configuration::SetItem("empty.key", ""));
  EXPECT_EQ(murb_atoi(Configuration::GetItem("empty.key").c_str()), 0);
}

TEST(ConfigListener, ChangeReachesTheListenerOfEveryWorkerOnItsOwnThread) {
  ASSERT_TRUE(Configuration::SetItem("tcp.timeout.test", "3600"));
  int64_t before = testing::LiveHeapBytes();
  {
    Option* options[4] = {};
    std::thread::id threads[4];
    PluginHost host;
    WorkerPool pool(host, 4);
    pool.RunOnAll([&](unsigned i) {
      auto option = MakeOption();
      ASSERT_TRUE(Configuration::AddListener("tcp.timeout.test", option, &Listen));
      options[i] = option.get();
      threads[i] = std::this_thread::get_id();
    });
    ASSERT_TRUE(Configuration::Update("tcp.timeout.test", "60"));
    // Each worker looks after its next job; the second round runs after it.
    pool.RunOnAll([](unsigned) {});
    pool.RunOnAll([&](unsigned i) {
      ASSERT_EQ(options[i]->seen.size(), 1u);
      EXPECT_EQ(options[i]->seen[0], "tcp.timeout.test 3600 60");
      EXPECT_EQ(options[i]->thread, threads[i]);
    });
    // The entries left behind are dropped when the workers end, freeing
    // the objects they alone still hold.
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

void RemoveSelf(void* object, const char* key, const char*, const char*) {
  static_cast<Option*>(object)->value += 1;
  EXPECT_TRUE(Configuration::RemoveListenerEntry(key, object, &RemoveSelf));
}

TEST(ConfigListener, ListenerMayRemoveItselfWhileCalled) {
  ASSERT_TRUE(Configuration::SetItem("self.key", "1"));
  auto option = MakeOption();
  ASSERT_TRUE(Configuration::AddListener("self.key", option, &RemoveSelf));
  ASSERT_TRUE(Configuration::Update("self.key", "2"));
  EXPECT_EQ(option->value, 1);
  EXPECT_EQ(option->RefCount(), 1);
  ASSERT_TRUE(Configuration::Update("self.key", "3"));
  EXPECT_EQ(option->value, 1);
}

}  // namespace
}  // namespace zorv

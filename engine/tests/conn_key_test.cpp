// Connection keys: unique over every thread that makes connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "zorv/conn.h"

namespace zorv {
namespace {

TEST(ConnKeys, KeysOfConnectionsMadeOnSeveralThreadsAtOnceNeverRepeat) {
  constexpr int kThreads = 4;
  constexpr int kKeysPerThread = 10000;  // more than one block of keys each
  std::vector<std::vector<uint64_t>> keys(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&keys, t] {
      for (int i = 0; i < kKeysPerThread; ++i) keys[t].push_back(Conn::NewKey());
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint64_t> all;
  for (auto& k : keys) {
    EXPECT_TRUE(std::is_sorted(k.begin(), k.end()));  // one thread's keys grow
    all.insert(k.begin(), k.end());
  }
  EXPECT_EQ(all.size(), size_t{kThreads} * kKeysPerThread);
  EXPECT_EQ(all.count(0), 0u);  // 0 names no connection
}

}  // namespace
}  // namespace zorv

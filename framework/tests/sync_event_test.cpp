// Delivery of replicated events across the worker threads of an instance.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "test_workers.h"
#include "zorv/host_services.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {
namespace {

constexpr SyncEventId kTestEvent{200};

// What one worker's handler saw.
struct Seen {
  std::atomic<int> calls{0};
  std::mutex mutex;
  std::vector<std::string> payloads;
};
Seen g_seen[4];
thread_local int t_handled = 0;

void Record(void* context, const void* payload, uint32_t size) {
  auto* seen = static_cast<Seen*>(context);
  ++t_handled;
  std::lock_guard<std::mutex> lock(seen->mutex);
  seen->payloads.emplace_back(static_cast<const char*>(payload), size);
  ++seen->calls;
}

void ResetSeen() {
  for (auto& s : g_seen) {
    s.calls = 0;
    s.payloads.clear();
  }
}

// Delivery follows each job, and RunOnAll returns once the jobs themselves
// ran.  After the first round every job submitted before has run (so every
// event is posted); the second round's jobs are each followed by a delivery
// that sees them all; the third round's jobs run after that delivery.
void Settle(testing::TestWorkers& pool) {
  for (int round = 0; round < 3; ++round) pool.RunOnAll([](unsigned) {});
}

TEST(SyncEvents, PostedEventReachesEveryWorkerAfterThePostingJobAndIsFreed) {
  ResetSeen();
  int64_t before = testing::LiveHeapBytes();
  {
    testing::TestWorkers pool(4);
    pool.RunOnAll([](unsigned i) {
      ASSERT_TRUE(RegisterSyncHandler(kTestEvent, &g_seen[i], &Record));
      t_handled = 0;
    });
    int64_t shared_before = CurrentHeapFigures().shared_bytes;
    std::atomic<int> handled_inside{-1};
    pool.RunOnAll([&](unsigned i) {
      if (i != 1) return;
      EXPECT_TRUE(PostSyncEvent(kTestEvent, "learnt", 6));
      handled_inside = t_handled;  // the poster's handler has not run yet
    });
    EXPECT_EQ(handled_inside.load(), 0);
    Settle(pool);
    for (auto& s : g_seen) {
      EXPECT_EQ(s.calls.load(), 1);
      ASSERT_EQ(s.payloads.size(), 1u);
      EXPECT_EQ(s.payloads[0], "learnt");
    }
    EXPECT_EQ(CurrentHeapFigures().shared_bytes, shared_before);
    pool.RunOnAll([](unsigned i) { EXPECT_TRUE(ClearSyncHandler(kTestEvent, &g_seen[i])); });
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

TEST(SyncEvents, ConcurrentPostersAllArriveOnEveryWorkerInPosterOrder) {
  ResetSeen();
  int64_t before = testing::LiveHeapBytes();
  constexpr int kPerWorker = 200;
  {
    testing::TestWorkers pool(4);
    pool.RunOnAll([](unsigned i) { ASSERT_TRUE(RegisterSyncHandler(kTestEvent, &g_seen[i], &Record)); });
    for (int n = 0; n < kPerWorker; ++n) {
      for (unsigned w = 0; w < 4; ++w) {
        pool.Submit(w, [w, n] {
          std::string text = std::to_string(w) + ":" + std::to_string(n);
          PostSyncEvent(kTestEvent, text.data(), static_cast<uint32_t>(text.size()));
        });
      }
    }
    Settle(pool);
    for (auto& s : g_seen) {
      ASSERT_EQ(s.payloads.size(), 4u * kPerWorker);
      std::set<std::string> distinct(s.payloads.begin(), s.payloads.end());
      EXPECT_EQ(distinct.size(), 4u * kPerWorker);
      // Events of one poster keep their order.
      int last[4] = {-1, -1, -1, -1};
      for (auto& p : s.payloads) {
        int w = p[0] - '0';
        int n = std::stoi(p.substr(2));
        EXPECT_GT(n, last[w]);
        last[w] = n;
      }
    }
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

// Worker 0's handler waits for worker 1's to have run the same event: a
// lock held around every worker's handlers would keep worker 1 out.
struct Rendezvous {
  std::atomic<bool> second_ran{false};
  std::atomic<bool> first_saw_second{false};
};
struct RendezvousSide {
  unsigned index = 0;
  Rendezvous* meeting = nullptr;
};

void MeetInHandler(void* context, const void*, uint32_t) {
  auto* side = static_cast<RendezvousSide*>(context);
  if (side->index == 1) side->meeting->second_ran = true;
  if (side->index != 0) return;
  for (int i = 0; i < 5000 && !side->meeting->second_ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  side->meeting->first_saw_second = side->meeting->second_ran.load();
}

TEST(SyncEvents, WorkersRunTheirHandlersAtTheSameTime) {
  Rendezvous meeting;
  RendezvousSide sides[3];
  testing::TestWorkers pool(3);
  pool.RunOnAll([&](unsigned i) {
    sides[i] = {i, &meeting};
    ASSERT_TRUE(RegisterSyncHandler(kTestEvent, &sides[i], &MeetInHandler));
  });
  // Workers 0 and 1 are both still in this job when the event is posted,
  // so neither can be asleep waiting for work while the other waits in
  // its handler.
  std::atomic<bool> posted{false};
  pool.RunOnAll([&](unsigned i) {
    if (i == 2) {
      EXPECT_TRUE(PostSyncEvent(kTestEvent, "x", 1));
      posted = true;
      return;
    }
    while (!posted) std::this_thread::yield();
  });
  Settle(pool);
  EXPECT_TRUE(meeting.first_saw_second);
  pool.RunOnAll([&](unsigned i) { EXPECT_TRUE(ClearSyncHandler(kTestEvent, &sides[i])); });
}

// What each worker's handler read as the time, and its own clock after.
uint64_t g_handled_at[3];
void NoteTime(void* context, const void*, uint32_t) { g_handled_at[*static_cast<unsigned*>(context)] = now(); }

// A handler runs at the poster's time on every worker, behind the poster
// or further on than it (the event reached it late), so that what it
// learns lasts from when it was learnt; each worker's own clock stays.
TEST(SyncEvents, HandlersRunAtThePostersTimeOnWorkersBehindAndAhead) {
  testing::TestWorkers pool(3);
  unsigned ids[3] = {0, 1, 2};
  constexpr uint64_t kPostedUsec = 500000000;  // 500 s
  const uint64_t clocks[3] = {kPostedUsec, 200000000, 900000000};  // the poster, behind, ahead
  pool.RunOnAll([&](unsigned i) {
    ASSERT_TRUE(RegisterSyncHandler(kTestEvent, &ids[i], &NoteTime));
    SetThreadClock(clocks[i]);
  });
  pool.RunOnAll([&](unsigned i) {
    if (i == 0) EXPECT_TRUE(PostSyncEvent(kTestEvent, "x", 1));
  });
  Settle(pool);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(g_handled_at[i], kPostedUsec / 1000) << "worker " << i;
  uint64_t after[3];
  pool.RunOnAll([&](unsigned i) { after[i] = now(); });
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(after[i], clocks[i] / 1000) << "worker " << i << "'s own clock";
  pool.RunOnAll([&](unsigned i) {
    EXPECT_TRUE(ClearSyncHandler(kTestEvent, &ids[i]));
    SetThreadClock(0);
  });
}

// Bursts of events from every worker at once: each burst reaches every
// worker in each poster's order, and once all have handled it the shared
// heap holds no event, burst after burst.
TEST(SyncEvents, EveryBurstIsFreedOnceAllWorkersHaveHandledIt) {
  ResetSeen();
  constexpr unsigned kWorkers = 4;
  constexpr int kBursts = 40;
  constexpr int kPerBurst = 8;
  testing::TestWorkers pool(kWorkers);
  pool.RunOnAll([](unsigned i) { ASSERT_TRUE(RegisterSyncHandler(kTestEvent, &g_seen[i], &Record)); });
  const int64_t shared_before = CurrentHeapFigures().shared_bytes;
  for (int burst = 0; burst < kBursts; ++burst) {
    for (int n = 0; n < kPerBurst; ++n) {
      for (unsigned w = 0; w < kWorkers; ++w) {
        pool.Submit(w, [w, n, burst] {
          std::string text = std::to_string(w) + ":" + std::to_string(burst * kPerBurst + n);
          PostSyncEvent(kTestEvent, text.data(), static_cast<uint32_t>(text.size()));
        });
      }
    }
    Settle(pool);
    ASSERT_EQ(CurrentHeapFigures().shared_bytes, shared_before) << "burst " << burst;
  }
  for (unsigned i = 0; i < kWorkers; ++i) {
    const Seen& s = g_seen[i];
    ASSERT_EQ(s.payloads.size(), size_t{kWorkers} * kBursts * kPerBurst) << "worker " << i;
    int last[kWorkers] = {-1, -1, -1, -1};
    for (auto& p : s.payloads) {
      int w = p[0] - '0';
      int n = std::stoi(p.substr(2));
      EXPECT_EQ(n, last[w] + 1) << "worker " << i << " poster " << w;
      last[w] = n;
    }
  }
  pool.RunOnAll([](unsigned i) { EXPECT_TRUE(ClearSyncHandler(kTestEvent, &g_seen[i])); });
}

TEST(SyncEvents, ClearedSlotIgnoresLaterEvents) {
  ResetSeen();
  testing::TestWorkers pool(2);
  pool.RunOnAll([](unsigned i) { ASSERT_TRUE(RegisterSyncHandler(kTestEvent, &g_seen[i], &Record)); });
  pool.RunOnAll([](unsigned i) {
    if (i == 0) {
      EXPECT_FALSE(ClearSyncHandler(kTestEvent, &g_seen[1]));  // not this thread's context
      EXPECT_TRUE(ClearSyncHandler(kTestEvent, &g_seen[0]));
      auto* q = SyncEventQueue::Instance();
      EXPECT_EQ(q->handlers[static_cast<uint32_t>(kTestEvent)].first, nullptr);
      EXPECT_EQ(q->handlers[static_cast<uint32_t>(kTestEvent)].second, &IgnoreSyncEvent);
      PostSyncEvent(kTestEvent, "x", 1);
    }
  });
  Settle(pool);
  EXPECT_EQ(g_seen[0].calls.load(), 0);
  EXPECT_EQ(g_seen[1].calls.load(), 1);
}

TEST(SyncEvents, RegisteringGrowsTheTableWithIgnoringElements) {
  testing::TestWorkers pool(1);
  pool.RunOnAll([](unsigned) {
    int context = 0;
    ASSERT_TRUE(RegisterSyncHandler(SyncEventId{121}, &context, &Record));
    auto& table = SyncEventQueue::Instance()->handlers;
    ASSERT_EQ(table.size(), 122u);
    for (uint32_t i = 0; i < 121; ++i) {
      EXPECT_EQ(table[i].first, nullptr);
      EXPECT_EQ(table[i].second, &IgnoreSyncEvent);
    }
    EXPECT_EQ(table[121].first, &context);
    // A second registration replaces the first.
    int other = 0;
    ASSERT_TRUE(RegisterSyncHandler(SyncEventId{121}, &other, &Record));
    EXPECT_EQ(table[121].first, &other);
    EXPECT_TRUE(ClearSyncHandler(SyncEventId{121}, &other));
  });
}

TEST(SyncEvents, TableThatCannotGrowFailsWithOutOfMemory) {
  testing::TestWorkers pool(1);
  pool.RunOnAll([](unsigned) {
    ClearError();
    testing::HeapExhausted no_heap;
    EXPECT_FALSE(RegisterSyncHandler(SyncEventId{50}, nullptr, &Record));
    EXPECT_EQ(LastError(), 12);
  });
}

TEST(SyncEvents, PostingFailuresPostNothing) {
  // No worker takes part in delivery on this (main) thread's instance, so a
  // successful post is freed at once too.
  int64_t before = testing::LiveHeapBytes();
  EXPECT_FALSE(PostSyncEvent(SyncEventId::None, "x", 1));
  EXPECT_EQ(testing::LiveHeapBytes(), before);
  {
    ClearError();
    testing::HeapExhausted no_heap;
    EXPECT_FALSE(PostSyncEvent(kTestEvent, "x", 1));
    EXPECT_EQ(LastError(), 12);
  }
  EXPECT_TRUE(PostSyncEvent(kTestEvent, nullptr, 0));
  EXPECT_TRUE(PostSyncEvent(kTestEvent, "abc", 3, true));
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

TEST(SyncEvents, EventWithoutPayloadArrivesWithNullAndZero) {
  static std::atomic<int> calls{0};
  static std::atomic<bool> null_payload{false};
  calls = 0;
  testing::TestWorkers pool(2);
  pool.RunOnAll([](unsigned) {
    ASSERT_TRUE(RegisterSyncHandler(kTestEvent, nullptr, [](void*, const void* payload, uint32_t size) {
      null_payload = payload == nullptr && size == 0;
      ++calls;
    }));
  });
  pool.RunOnAll([](unsigned i) {
    if (i == 0) EXPECT_TRUE(PostSyncEvent(kTestEvent, nullptr, 0));
  });
  Settle(pool);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(null_payload.load());
}

TEST(SyncEvents, InitLeavesNoneWhenThePayloadCopyFails) {
  SyncEvent e;
  {
    testing::HeapExhausted no_heap;
    InitSyncEvent(e, kTestEvent, "abc", 3);
  }
  EXPECT_EQ(e.id, SyncEventId::None);
  EXPECT_EQ(e.payload, nullptr);
}

TEST(SyncEvents, EventsTravelToAnotherInstanceThroughTheirWireForm) {
  static Endpoint received[2];
  static std::atomic<int> calls{0};
  calls = 0;
  constexpr SyncEventId kEndpoints{201};
  ASSERT_TRUE(DistributedSyncEvent::RegisterSyncSerialization(kEndpoints, &EndpointsWireSize, &SerializeEndpoints,
                                                              &EndpointsHostSize, &DeserializeEndpoints));
  int64_t before = testing::LiveHeapBytes();
  {
    testing::TestWorkers first(1, 0);
    testing::TestWorkers second(1, 1);
    auto install = [](unsigned) {
      ASSERT_TRUE(RegisterSyncHandler(kEndpoints, nullptr, [](void*, const void* payload, uint32_t size) {
        if (size == sizeof received) std::memcpy(received, payload, size);
        ++calls;
      }));
    };
    first.RunOnAll(install);
    second.RunOnAll(install);
    first.RunOnAll([](unsigned) {
      Endpoint e[2];
      e[0].address = IpAddr(0, 0x0A000001);
      e[0].port = 5060;
      e[0].transport = 17;
      e[1].address = IpAddr(0x20010db800000000ull, 1);
      e[1].port = 443;
      e[1].transport = 6;
      EXPECT_TRUE(PostSyncEvent(kEndpoints, e, sizeof e));
    });
    Settle(first);
    Settle(second);
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(received[1].address, IpAddr(0x20010db800000000ull, 1));
    EXPECT_EQ(received[1].port, 443);
    EXPECT_EQ(received[1].transport, 6);
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

}  // namespace
}  // namespace zorv

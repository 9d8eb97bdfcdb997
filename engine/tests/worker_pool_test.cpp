// The worker pool's queues: order, the bound on what waits, and when a
// submitter that had to wait goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "plugin_host.h"
#include "worker_pool.h"
#include "zorv/sync_events.h"

namespace zorv {
namespace {

using std::chrono::milliseconds;

// A job k that runs once `released` is past k.
struct Gate {
  std::atomic<int> released{0};
  std::atomic<int> started{0};
  void Pass(int k) {
    ++started;
    while (released.load() <= k) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
};

bool WaitFor(const std::atomic<bool>& flag, milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!flag.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(1));
  return flag.load();
}

// Worker 0 runs job 0 and holds it; jobs 1 to 16 fill its queue (16 batches'
// weight); job 17 is submitted on another thread, which must wait.
struct FullQueue {
  explicit FullQueue(unsigned workers) : pool(host, workers) {
    pool.Submit(0, [this] { gate.Pass(0); });
    while (gate.started.load() == 0) std::this_thread::sleep_for(milliseconds(1));
    for (int k = 1; k <= 16; ++k) pool.Submit(0, [this, k] { gate.Pass(k); });
    submitter = std::thread([this] {
      pool.Submit(0, [this] { gate.Pass(17); });
      submitted = true;
    });
  }
  ~FullQueue() {
    gate.released = 1000;
    submitter.join();
    pool.Stop();
  }
  PluginHost host;
  WorkerPool pool;
  Gate gate;
  std::atomic<bool> submitted{false};
  std::thread submitter;
};

TEST(WorkerPool, ASubmitterWaitsWhileTheWorkersQueueIsFull) {
  FullQueue q(1);
  EXPECT_FALSE(WaitFor(q.submitted, milliseconds(50)));
}

TEST(WorkerPool, WithOneWorkerAWaitingSubmitterGoesOnOnceHalfTheQueueIsDone) {
  FullQueue q(1);
  ASSERT_FALSE(WaitFor(q.submitted, milliseconds(20)));
  // Jobs 0 to 6 done and job 7 taken: nine batches still wait.
  q.gate.released = 7;
  while (q.gate.started.load() < 8) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_FALSE(WaitFor(q.submitted, milliseconds(50)));
  // Job 8 taken: eight wait, half the bound.
  q.gate.released = 8;
  EXPECT_TRUE(WaitFor(q.submitted, milliseconds(5000)));
}

TEST(WorkerPool, WithSeveralWorkersAWaitingSubmitterGoesOnAsSoonAsItsJobFits) {
  FullQueue q(2);
  ASSERT_FALSE(WaitFor(q.submitted, milliseconds(20)));
  q.gate.released = 1;  // job 0 done, job 1 taken: room for one batch
  EXPECT_TRUE(WaitFor(q.submitted, milliseconds(5000)));
}

// Jobs of one worker run in the order each thread submitted them, the
// queue never holds more than its bound, and two threads submitting to one
// full worker at once both get through.
TEST(WorkerPool, JobsRunInSubmissionOrderWithinTheBoundFromSeveralSubmitters) {
  for (unsigned workers : {1u, 3u}) {
    PluginHost host;
    WorkerPool pool(host, workers);
    constexpr int kJobs = 400;
    std::atomic<int> submitted{0};
    std::atomic<int> started{0};
    std::atomic<int> most_waiting{0};
    std::vector<int> last(2 * workers, -1);  // per submitter and worker, touched by that worker only
    std::atomic<bool> out_of_order{false};
    auto submit = [&](int submitter) {
      for (int n = 0; n < kJobs; ++n) {
        const unsigned w = static_cast<unsigned>(n) % workers;
        ++submitted;
        pool.Submit(w, [&, submitter, w, n] {
          ++started;
          int& seen = last[submitter * workers + w];
          if (n <= seen) out_of_order = true;
          seen = n;
          std::this_thread::sleep_for(std::chrono::microseconds(20));
        });
        // Up to 16 batches wait per worker and one runs; each submitter
        // may have one more counted but not yet queued.
        const int waiting = submitted.load() - started.load();
        int most = most_waiting.load();
        while (waiting > most && !most_waiting.compare_exchange_weak(most, waiting)) {
        }
      }
    };
    std::thread other(submit, 1);
    submit(0);
    other.join();
    pool.Stop();
    EXPECT_EQ(started.load(), 2 * kJobs) << workers << " workers";
    EXPECT_FALSE(out_of_order.load()) << workers << " workers";
    EXPECT_LE(most_waiting.load(), static_cast<int>(17 * workers + 2)) << workers << " workers";
  }
}

// An event another worker posted while this one waited for work is
// delivered before the first frame of its next job: a flow that a packet
// on another worker announced is then met by the announcement, where
// delivery only after each job and frame left the first frame without it.
TEST(WorkerPool, AnEventPostedWhileAWorkerWaitsReachesTheStartOfItsNextJob) {
  constexpr SyncEventId kAnnounced{152};
  PluginHost host;
  WorkerPool pool(host, 2);
  int seen[2] = {0, 0};  // each written and read on its own worker only
  pool.RunOnAll([&](unsigned i) {
    ASSERT_TRUE(RegisterSyncHandler(kAnnounced, &seen[i], [](void* count, const void*, uint32_t) {
      ++*static_cast<int*>(count);
    }));
  });
  std::promise<void> posted;
  pool.Submit(1, [&] {
    EXPECT_TRUE(PostSyncEvent(kAnnounced, "x", 1));
    posted.set_value();
  });
  posted.get_future().wait();
  std::promise<int> at_start;
  pool.Submit(0, [&] { at_start.set_value(seen[0]); });
  EXPECT_EQ(at_start.get_future().get(), 1);
  pool.RunOnAll([&](unsigned i) { EXPECT_TRUE(ClearSyncHandler(kAnnounced, &seen[i])); });
  pool.Stop();
}

}  // namespace
}  // namespace zorv

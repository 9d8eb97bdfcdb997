// Replicated events in capture order: a worker that consults what events
// taught at frame f has handled every event posted at a frame before f, on
// any worker, in capture order, and none posted later; it waits for a
// worker behind f, and a worker that waits never holds the reader.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture_order.h"
#include "plugin_host.h"
#include "zorv/host_services.h"
#include "worker_pool.h"
#include "zorv/sync_events.h"

namespace zorv {
namespace {

using std::chrono::milliseconds;

const SyncEventId kTaught = static_cast<SyncEventId>(0x7e02);

// What each worker's handler saw, in the order it saw it.
struct Seen {
  std::mutex mutex;
  std::string payloads;
};

struct OrderedPool {
  explicit OrderedPool(unsigned workers) : pool(host, workers), seen(workers) {
    StartCaptureOrder(0);
    pool.RunOnAll([this](unsigned i) {
      ASSERT_TRUE(RegisterSyncHandler(kTaught, &seen[i], [](void* context, const void* payload, uint32_t size) {
        auto* s = static_cast<Seen*>(context);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->payloads.append(static_cast<const char*>(payload), size);
      }));
    });
  }
  ~OrderedPool() {
    PublishDispatchedFrames(0, WorkerPool::kNoFrames - 2);
    pool.RunOnAll([this](unsigned i) { ClearSyncHandler(kTaught, &seen[i]); });
    pool.Stop();
    StopCaptureOrder(0);
  }
  // A job of one frame: enters it, runs `body`, and delivers as the host
  // does after a packet.
  void Frame(unsigned worker, uint64_t index, std::function<void()> body) {
    pool.Submit(
        worker,
        [index, body = std::move(body)] {
          EnterCaptureFrame(index);
          body();
          DeliverPendingEvents();
        },
        1, index);
  }
  std::string SeenBy(unsigned worker) {
    std::lock_guard<std::mutex> lock(seen[worker].mutex);
    return seen[worker].payloads;
  }

  PluginHost host;
  WorkerPool pool;
  std::vector<Seen> seen;
};

void Post(const char* payload) { ASSERT_TRUE(PostSyncEvent(kTaught, payload, 1)); }

TEST(CaptureOrder, AConsultSeesWhatEveryEarlierFrameTaughtAndNothingLater) {
  OrderedPool p(2);
  std::promise<std::string> at_five;
  // Worker 0 is behind: its frame 2 teaches A, its frame 8 teaches B.
  p.Frame(0, 2, [] {
    std::this_thread::sleep_for(milliseconds(50));
    Post("A");
  });
  p.Frame(0, 8, [] { Post("B"); });
  p.Frame(1, 5, [&] {
    AwaitEarlierEvents();
    at_five.set_value(p.SeenBy(1));
  });
  PublishDispatchedFrames(0, 9);
  auto seen = at_five.get_future();
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(seen.get(), "A");
}

TEST(CaptureOrder, EventsAreHandledInCaptureOrderWhateverTheOrderOfTheirPosting) {
  OrderedPool p(3);
  std::promise<std::string> at_nine;
  p.Frame(0, 7, [] { Post("7"); });
  p.Frame(1, 3, [] {
    std::this_thread::sleep_for(milliseconds(50));
    Post("3");
  });
  p.Frame(2, 9, [&] {
    AwaitEarlierEvents();
    at_nine.set_value(p.SeenBy(2));
  });
  PublishDispatchedFrames(0, 10);
  auto seen = at_nine.get_future();
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(seen.get(), "37");
  // The posters, too, in the same order by the end.
  p.Frame(0, 20, [] { AwaitEarlierEvents(); });
  p.Frame(1, 21, [] { AwaitEarlierEvents(); });
  PublishDispatchedFrames(0, 22);
  p.pool.RunOnAll([](unsigned) {});
  EXPECT_EQ(p.SeenBy(0), "37");
  EXPECT_EQ(p.SeenBy(1), "37");
}

TEST(CaptureOrder, AWaitingWorkerDoesNotHoldTheReaderAtItsFullQueue) {
  OrderedPool p(2);
  std::promise<std::string> at_thousand;
  // Worker 1 waits at frame 1000 for worker 0, whose frame 500 comes only
  // after worker 1's queue has more than its bound.
  p.Frame(1, 1000, [&] {
    AwaitEarlierEvents();
    at_thousand.set_value(p.SeenBy(1));
  });
  std::thread reader([&] {
    for (uint64_t k = 1; k <= 40; ++k) p.pool.Submit(1, [] {}, WorkerPool::kBatchWeight, 1000 + k);
    p.Frame(0, 500, [] { Post("x"); });
    PublishDispatchedFrames(0, 1041);
  });
  auto seen = at_thousand.get_future();
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(seen.get(), "x");
  reader.join();
}

}  // namespace
}  // namespace zorv

// Replicated events in capture order: a worker that consults what events
// taught at frame f has handled every event posted at a frame before f, on
// any worker, in capture order, and none posted later; it waits for a
// worker behind f, and a worker that waits never holds the reader.  Out of
// capture order, a paced worker at frame f has handled what was posted
// before f - lag and a gap of capture time before f's, and waits for
// nothing closer in frames or in time.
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

// How far a paced pool's workers may run ahead of each other, and the
// capture time of a frame unless a test gives one.
constexpr WorkerPace kPace{100, 50 * 1000};
constexpr uint64_t kLag = kPace.lag;
constexpr uint64_t kFrameUsec = 1000;

struct OrderedPool {
  // In capture order, or (`paced`) out of it with workers kPace apart.
  explicit OrderedPool(unsigned workers, bool paced = false) : pool(host, workers), seen(workers), paced(paced) {
    if (paced) {
      StartWorkerPacing(0, kPace);
    } else {
      StartCaptureOrder(0);
    }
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
    if (paced) {
      StopWorkerPacing(0);
    } else {
      StopCaptureOrder(0);
    }
  }
  // A job of one frame: enters it, runs `body`, and delivers as the host
  // does after a packet.
  void Frame(unsigned worker, uint64_t index, std::function<void()> body) {
    Frame(worker, index, index * kFrameUsec, std::move(body));
  }
  void Frame(unsigned worker, uint64_t index, uint64_t usec, std::function<void()> body) {
    pool.Submit(
        worker,
        [index, usec, body = std::move(body)] {
          SetThreadClock(usec);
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
  const bool paced;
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

// Worker 1 waits at frame 1000 for worker 0, whose frame 500 comes only
// after worker 1's queue has more than its bound: the reader must hand it
// on all the same.
void ExpectTheReaderNotHeldByAWaitingWorker(bool paced) {
  OrderedPool p(2, paced);
  std::promise<std::string> at_thousand;
  p.Frame(1, 1000, [&] {
    AwaitEarlierEvents();  // in capture order; paced, the frame itself waits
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

TEST(CaptureOrder, AWaitingWorkerDoesNotHoldTheReaderAtItsFullQueue) { ExpectTheReaderNotHeldByAWaitingWorker(false); }

// What worker 1 had handled at a frame that must not wait for worker 0's
// lesson, and at one that must.
void ExpectNotYetThenTaught(std::promise<std::string>& before, std::promise<std::string>& after) {
  auto not_yet = before.get_future();
  auto taught = after.get_future();
  ASSERT_EQ(not_yet.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(not_yet.get(), "");
  ASSERT_EQ(taught.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(taught.get(), "A");
}

// Worker 0 is slow at frame 2, which teaches A; what worker 1 has handled
// as it begins each of its frames.
TEST(WorkerPacing, AFrameBeyondTheLagWaitsForWhatEarlierFramesTaughtAndACloserOneDoesNot) {
  OrderedPool p(2, true);
  std::promise<std::string> at_near, at_far;
  p.Frame(0, 2, [] {
    std::this_thread::sleep_for(milliseconds(100));
    Post("A");
  });
  p.Frame(1, 2 + kLag, [&] { at_near.set_value(p.SeenBy(1)); });
  p.Frame(1, 3 + kLag, [&] { at_far.set_value(p.SeenBy(1)); });
  PublishDispatchedFrames(0, 4 + kLag);
  ExpectNotYetThenTaught(at_near, at_far);
}

// On a busy link many frames pass in a little capture time: a frame far
// beyond the lag but within the gap of the teaching frame's time does not
// wait for it; the first frame past the gap does.
TEST(WorkerPacing, AFrameWithinTheGapOfTimeDoesNotWaitHoweverManyFramesLaterItIs) {
  OrderedPool p(2, true);
  std::promise<std::string> at_within, at_past;
  std::promise<void> within_done;
  auto within_ran = within_done.get_future().share();
  // Worker 0's frame 2 teaches A only once worker 1 has handled frame 500
  // (or after 5 s, had frame 500 waited for it).
  p.Frame(0, 2, 2 * kFrameUsec, [within_ran] {
    within_ran.wait_for(std::chrono::seconds(5));
    Post("A");
  });
  p.Frame(1, 500, 2 * kFrameUsec + kPace.gap_usec - 1, [&] {
    at_within.set_value(p.SeenBy(1));
    within_done.set_value();
  });
  p.Frame(1, 501, 2 * kFrameUsec + kPace.gap_usec, [&] { at_past.set_value(p.SeenBy(1)); });
  PublishDispatchedFrames(0, 502);
  ExpectNotYetThenTaught(at_within, at_past);
}

TEST(WorkerPacing, AWaitingWorkerDoesNotHoldTheReaderAtItsFullQueue) { ExpectTheReaderNotHeldByAWaitingWorker(true); }

}  // namespace
}  // namespace zorv

#include "worker_pool.h"

#include <algorithm>
#include <atomic>

#include "capture_order.h"
#include "engine_internal.h"
#include "plugin_host.h"

namespace zorv {
namespace {
// The reader waits rather than buffer the capture, and the buffers the
// queued frames lie in are all that is held.
constexpr uint64_t kMaxQueuedWeight = 16 * WorkerPool::kBatchWeight;
// A submitter that had to wait for the only worker goes on once its queue
// is down to this: waking a thread costs a system call on each side, and
// the worker would otherwise pay one after every job it takes.  With more
// workers the submitter goes on as soon as the job fits: the other
// workers' next jobs wait behind it.
constexpr uint64_t kResumeWeightOfOneWorker = kMaxQueuedWeight / 2;
constexpr int kSpinsBeforeSleep = 4096;  // some tens of microseconds
// What may wait for a worker that waits for the others.  Above the frames
// of any chunk (512 KiB of the smallest frames), so the reader always
// reaches the end of the chunk a waiting worker is in, where the frames the
// others need are handed on.
constexpr uint64_t kMaxQueuedWeightWhileWaiting = 4 * kMaxQueuedWeight;

}

void EnterWorkerThread(PluginHost& host, uint32_t instance, unsigned workers) {
  PrepareThreadHeap(workers);
  SetThreadInstance(instance);
  PublishEngineInterfaces();
  StartEventDelivery();
  host.CreateThreadInstances();
  ApplyCustomRules();
}

void LeaveWorkerThread(PluginHost& host) {
  EndThreadHeapPreparation();
  host.DestroyThreadInstances();
  ReleaseThreadClassification();
  StopEventDelivery();
  ReleaseThreadListeners();
  WithdrawEngineInterfaces();
  ClearThreadInterfaces();
  ReleaseThreadSlots();
}

WorkerPool::WorkerPool(PluginHost& host, unsigned threads, uint32_t instance)
    : host_(host), instance_(instance) {
  if (threads == 0) threads = 1;
  for (unsigned i = 0; i < threads; ++i) workers_.push_back(std::make_unique<Worker>());
  // Instances are created on every thread before any job runs.
  std::atomic<unsigned> ready{0};
  std::mutex m;
  std::condition_variable cv;
  for (auto& w : workers_) {
    Worker* worker = w.get();
    worker->thread = std::thread([this, worker, threads, &ready, &m, &cv] {
      EnterWorkerThread(host_, instance_, threads);
      if ((worker->order = ThreadCaptureOrderSlot())) {
        worker->order->wait_context = worker;
        worker->order->on_wait = &WorkerPool::WakeSubmitters;
      }
      {
        std::lock_guard<std::mutex> lock(m);
        ++ready;
        cv.notify_all();  // under the lock: the constructor may return and destroy cv at once
      }
      Run(*worker);
      LeaveWorkerThread(host_);
    });
  }
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return ready == workers_.size(); });
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::WakeSubmitters(void* worker) {
  auto* w = static_cast<Worker*>(worker);
  { std::lock_guard<std::mutex> lock(w->mutex); }  // a submitter between its look and its wait
  w->room.notify_all();
}

namespace {
bool WaitsForOthers(const CaptureOrderSlot* order) {
  return order && order->waiting.load(std::memory_order_acquire);
}
// The weight over which a submitter waits for the worker's queue.
uint64_t QueueBound(const CaptureOrderSlot* order) {
  return WaitsForOthers(order) ? kMaxQueuedWeightWhileWaiting : kMaxQueuedWeight;
}
}  // namespace

void WorkerPool::Submit(unsigned index, Job job, uint32_t weight, uint64_t first_frame) {
  Worker& w = *workers_[index % workers_.size()];
  std::unique_lock<std::mutex> lock(w.mutex);
  if (!w.jobs.empty() && w.weight + weight > QueueBound(w.order)) {
    const uint64_t resume = workers_.size() == 1 ? kResumeWeightOfOneWorker : kMaxQueuedWeight - weight;
    ++w.waiting_submitters;
    w.resume_weight = std::max(w.resume_weight, resume);
    w.room.wait(lock, [&] {
      return w.jobs.empty() || w.weight <= resume || w.weight + weight <= QueueBound(w.order);
    });
    if (--w.waiting_submitters == 0) w.resume_weight = 0;
  }
  // A worker with nothing left reads as having passed the reader's mark:
  // from here on it has this job's frames to handle.
  if (first_frame != kNoFrames && w.order && w.order->at.load(std::memory_order_relaxed) == kIdleWorker)
    MoveCaptureOrder(instance_, *w.order, first_frame);
  w.jobs.push_back(Worker::Queued{std::move(job), weight, first_frame});
  w.weight += weight;
  w.queued.store(w.jobs.size(), std::memory_order_relaxed);
  const bool asleep = w.sleeping;
  lock.unlock();
  if (asleep) w.wake.notify_one();
}

void WorkerPool::RunOnAll(const std::function<void(unsigned)>& job) {
  std::mutex m;
  std::condition_variable cv;
  unsigned done = 0;
  for (unsigned i = 0; i < workers_.size(); ++i) {
    Submit(i, [&, i] {
      job(i);
      std::lock_guard<std::mutex> lock(m);
      ++done;
      cv.notify_all();
    });
  }
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return done == workers_.size(); });
}

void WorkerPool::RunOnEachInTurn(const std::function<void(unsigned)>& job) {
  for (unsigned i = 0; i < workers_.size(); ++i) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Submit(i, [&, i] {
      job(i);
      std::lock_guard<std::mutex> lock(m);
      done = true;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
  }
}

void WorkerPool::Run(Worker& w) {
  for (;;) {
    // Out of jobs, a worker looks again for a little while before it
    // sleeps: the reader hands on the next batch within microseconds, and
    // waking a sleeping thread costs both threads a system call.
    for (int spin = 0; spin < kSpinsBeforeSleep && w.queued.load(std::memory_order_relaxed) == 0; ++spin) SpinPause();
    Job job;
    bool room = false;
    {
      std::unique_lock<std::mutex> lock(w.mutex);
      w.sleeping = true;
      w.wake.wait(lock, [&] { return w.stopping || !w.jobs.empty(); });
      w.sleeping = false;
      if (w.jobs.empty()) return;  // stopping, nothing left
      job = std::move(w.jobs.front().job);
      w.weight -= w.jobs.front().weight;
      w.jobs.pop_front();
      w.queued.store(w.jobs.size(), std::memory_order_relaxed);
      room = w.waiting_submitters > 0 && (w.jobs.empty() || w.weight <= w.resume_weight);
    }
    if (room) w.room.notify_all();
    // What other workers posted while this one had nothing to do reaches
    // the job's first frame, not only its second.
    DeliverPendingEvents();
    DeliverConfigurationChanges();
    job();
    DeliverPendingEvents();
    DeliverConfigurationChanges();
    if (w.order) {
      std::lock_guard<std::mutex> lock(w.mutex);
      if (w.jobs.empty()) {
        MoveCaptureOrder(instance_, *w.order, kIdleWorker);
      } else if (w.jobs.front().first_frame != kNoFrames) {
        MoveCaptureOrder(instance_, *w.order, w.jobs.front().first_frame);
      }
    }
  }
}

void WorkerPool::Stop() {
  if (stopped_) return;
  stopped_ = true;
  for (auto& w : workers_) {
    {
      std::lock_guard<std::mutex> lock(w->mutex);
      w->stopping = true;
    }
    w->wake.notify_one();
  }
  for (auto& w : workers_) w->thread.join();
}

}  // namespace zorv

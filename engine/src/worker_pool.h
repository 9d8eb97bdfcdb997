// Worker threads of one engine instance.  Each worker creates, publishes
// and binds its own instance of every plug-in when it starts, runs the jobs
// handed to it in order, and destroys its instances when the pool stops.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "zorv/api.h"

namespace zorv {

class PluginHost;
struct CaptureOrderSlot;

// What a worker thread does before its first job and after its last: its
// engine instance, heap, interfaces and event delivery, and its instance
// of every plug-in.  WorkerPool's threads call them; a program that
// classifies on a thread of its own (the fuzz targets) may call them on
// it, Leave after Enter, and Enter again afterwards.
MURB_API void EnterWorkerThread(PluginHost& host, uint32_t instance, unsigned workers);
MURB_API void LeaveWorkerThread(PluginHost& host);

class MURB_API WorkerPool {
 public:
  using Job = std::function<void()>;

  WorkerPool(PluginHost& host, unsigned threads, uint32_t instance = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned size() const { return static_cast<unsigned>(workers_.size()); }
  // What a job weighs unless its submitter says: a batch of frames.
  static constexpr uint32_t kBatchWeight = 256;
  // Runs `job` on worker `index`; jobs of one worker run in order.  Blocks
  // while that worker has too much waiting: 16 batches' weight (frames,
  // for jobs of frames) in all, but always room for one job; with one
  // worker, once blocked, until half of that is left.
  // A job of frames names the capture index of its first (kNoFrames: a
  // job of another kind), so that a worker with nothing left is known to
  // have passed every frame before the reader's mark (capture_order.h).
  // The queue of a worker that waits for the others may hold four times as
  // much.
  static constexpr uint64_t kNoFrames = UINT64_MAX;
  void Submit(unsigned index, Job job, uint32_t weight = kBatchWeight, uint64_t first_frame = kNoFrames);
  // Runs `job` on every worker and waits until all have run it.
  void RunOnAll(const std::function<void(unsigned)>& job);
  // Runs `job` on the workers one after the other, waiting for each.
  void RunOnEachInTurn(const std::function<void(unsigned)>& job);
  // Waits for every submitted job, then destroys the thread instances and
  // ends the threads.
  void Stop();

 private:
  // A cache line of its own: the submitter and the worker write each
  // worker's lock and counts, and the next worker's would share the line.
  struct alignas(64) Worker {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable room;
    struct Queued {
      Job job;
      uint32_t weight;
      uint64_t first_frame;
    };
    std::deque<Queued> jobs;
    uint64_t weight = 0;                        // of the jobs waiting
    std::atomic<size_t> queued{0};  // jobs.size(), for looking without the lock
    bool sleeping = false;          // waiting on `wake`
    unsigned waiting_submitters = 0;  // in Submit, on `room`
    uint64_t resume_weight = 0;       // the most that lets one of them go on
    bool stopping = false;
    CaptureOrderSlot* order = nullptr;  // the worker's place in the capture
  };

  static void WakeSubmitters(void* worker);

  void Run(Worker& w);

  PluginHost& host_;
  uint32_t instance_;
  std::vector<std::unique_ptr<Worker>> workers_;
  bool stopped_ = false;
};

}  // namespace zorv

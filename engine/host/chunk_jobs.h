// Groups the frames of a chunk by the worker each is assigned, and cuts
// each worker's frames into jobs (CaptureChunk::order, worker_end and
// jobs).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "capture_frame.h"
#include "worker_assigner.h"

namespace zorv {

// The worker of each frame of the chunk, `workers` for a frame of an
// unsupported kind.  Chunks are to come in capture order: the assigner
// gives the first frame of an address pair its worker.
void AssignWorkers(const CaptureChunk& c, WorkerAssigner& assigner, std::vector<uint32_t>& worker);

// A counting sort of the frames by the worker AssignWorkers gave them:
// stable, so each worker's frames stay in capture order.  Jobs hold at
// most `job_frames` frames.
void GroupByWorker(CaptureChunk& c, const std::vector<uint32_t>& worker, unsigned workers, uint32_t job_frames);

// Groups the chunks that a reader's threads walk at once: the frames of
// each get their workers in turn, chunk after chunk in capture order, and
// are grouped at once.  The turn is kept under the reader's mutex and
// waited for on its condition, which a reader that stops notifies.
class ChunkGrouper {
 public:
  ChunkGrouper(unsigned workers, uint32_t job_frames, const WorkerProgress* progress = nullptr)
      : assigner_(workers, progress), workers_(workers), job_frames_(job_frames) {}

  // Groups chunk `number` (from 0, in capture order) once every chunk
  // before it has its workers; false when `stop` is set first.
  bool Group(uint64_t number, CaptureChunk& c, std::mutex& mutex, std::condition_variable& changed,
             const bool& stop) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return stop || turn_ == number; });
      if (stop) return false;
    }
    std::vector<uint32_t> worker;
    AssignWorkers(c, assigner_, worker);  // only the thread whose turn it is
    {
      std::lock_guard<std::mutex> lock(mutex);
      turn_ = number + 1;
    }
    changed.notify_all();
    GroupByWorker(c, worker, workers_, job_frames_);
    return true;
  }

 private:
  WorkerAssigner assigner_;
  const unsigned workers_;
  const uint32_t job_frames_;
  uint64_t turn_ = 0;  // the chunk whose frames get their workers next
};

}  // namespace zorv

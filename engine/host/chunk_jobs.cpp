#include "chunk_jobs.h"

#include <algorithm>

namespace zorv {

void AssignWorkers(const CaptureChunk& c, WorkerAssigner& assigner, std::vector<uint32_t>& worker) {
  worker.resize(c.frames.size());
  assigner.Refresh();
  const unsigned workers = assigner.workers();
  for (size_t i = 0; i < c.frames.size(); ++i) {
    const FrameMapping& m = c.frames[i].mapping;
    worker[i] = m.kind < 0 ? workers : workers == 1 ? 0 : assigner.Assign(m.hash);
  }
}

void GroupByWorker(CaptureChunk& c, const std::vector<uint32_t>& worker, unsigned workers,
                   uint32_t job_frames_wanted) {
  c.worker_end.assign(workers, 0);
  for (size_t i = 0; i < c.frames.size(); ++i)
    if (worker[i] < workers) ++c.worker_end[worker[i]];
  std::vector<uint32_t> next(workers);
  uint32_t sum = 0;
  for (unsigned w = 0; w < workers; ++w) {
    next[w] = sum;
    sum += c.worker_end[w];
    c.worker_end[w] = sum;
  }
  c.order.resize(sum);
  // Jobs are cut as the frames come: a worker's job is handed on when
  // it is full, as a batcher would, so no worker's frames wait behind
  // frames of other workers that the capture has later.
  std::vector<uint32_t> job_begin(next);
  const uint32_t job_frames = std::max<uint32_t>(job_frames_wanted, 1);
  for (size_t i = 0; i < c.frames.size(); ++i) {
    const uint32_t w = worker[i];
    if (w == workers) continue;
    c.order[next[w]++] = static_cast<uint32_t>(i);
    if (next[w] - job_begin[w] == job_frames) {
      c.jobs.push_back({w, job_begin[w], next[w]});
      job_begin[w] = next[w];
    }
  }
  for (uint32_t w = 0; w < workers; ++w) {
    if (next[w] > job_begin[w]) c.jobs.push_back({w, job_begin[w], next[w]});
  }
}

}  // namespace zorv

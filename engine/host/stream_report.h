// The streaming report (--stream): the records of ended connections are
// written while the capture is read, in order of their end (StreamMark:
// the end's capture time, then idle ends before the ends of frames, in
// frame order) and then of their first frame, so that the lines are the
// same for any number of workers.  A record is written once every
// worker's watermark has passed its end: the reader sends each worker a
// tick every few thousand frames, which ends the connections idle at that
// capture time and then raises the worker's watermark past the frames read
// so far.  So a clock that stands still (equal stamps, or the stamps after
// one far ahead or after a step back) holds no ended record longer than a
// tick.  What is still open at the end follows in capture order, then the
// summary.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "report.h"

namespace zorv {

class StreamWriter {
 public:
  explicit StreamWriter(ReportWriter& writer) : writer_(writer) {}

  // One queue per worker, in worker order.
  void AddQueue(std::shared_ptr<StreamQueue> queue) { queues_.push_back(std::move(queue)); }
  // Writes every ended record that no worker can still precede; with
  // `all`, every ended record (the workers have stopped), and what the
  // workers' lines counted joins the writer's summary.  The lines go out
  // at once; false when the report can no longer be written.
  bool Drain(bool all);

 private:
  ReportWriter& writer_;
  std::vector<std::shared_ptr<StreamQueue>> queues_;
  std::vector<StreamedLine> waiting_;  // taken from the queues, not yet written, in writing order
  bool summaries_taken_ = false;
};

}  // namespace zorv

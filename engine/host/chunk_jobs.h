// Groups the frames of a chunk by the worker their mapping's hash picks,
// and cuts each worker's frames into jobs (CaptureChunk::order,
// worker_end and jobs).
#pragma once

#include <cstdint>

#include "capture_frame.h"

namespace zorv {

// A counting sort of the frames by worker: stable, so each worker's frames
// stay in capture order.  Jobs hold at most `job_frames` frames.
void GroupByWorker(CaptureChunk& c, unsigned workers, uint32_t job_frames);

}  // namespace zorv

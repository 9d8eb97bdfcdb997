// The host's per-worker classification step: what a worker thread sets up
// before its first frame (attribute sink, subscriptions, connection policy)
// and how it classifies one frame into its report.  The capture reader and
// the fuzz targets both feed frames through here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link_layer.h"
#include "report.h"
#include "zorv/interfaces.h"

namespace zorv {

// Per worker thread: its report and what it needs while classifying.
// Workers' states lie side by side and each is written at every frame:
// each begins a cache line of its own, so that no worker's writes evict
// the lines its neighbour reads.
struct alignas(64) WorkerState {
  WorkerReport report;
  std::vector<IConnSweep*> sweeps;  // with --stream: what ends idle connections
  uint64_t frame = 0;
  uint32_t wire = 0;
};

// On the calling worker thread: attribute values go to `w`'s report, every
// pattern of `attributes` is subscribed (SubscribeAttribute syntax) and new
// connections get the default policy, without Decapsulate when `decap` is
// false and with Metadata when anything is subscribed.  The patterns that
// name no attribute are appended to `unknown`; true when there is none.
bool PrepareWorker(WorkerState& w, const std::vector<std::string>& attributes, bool decap,
                   std::vector<std::string>& unknown);

// Classifies one frame on the calling worker thread (prepared with `w`):
// `index` is its capture order, `usec` its time stamp, `wire` its length on
// the wire.  Frames of kUnsupported kind are ignored.  The events the packet
// posted and the configuration changes it made are delivered before it
// returns.
// --stream, on the calling worker thread (prepared with `w`): the record of
// a connection leaves `w`'s report for `queue` when a table ends it.
void StartStreaming(WorkerState& w, std::shared_ptr<StreamQueue> queue);
// --stream: the capture has reached `usec` (every frame before it was
// handed to this worker).  Ends the connections idle then, hands their
// records on, and raises the worker's watermark past those `frames` frames
// at `usec`.  `frames` were read before the tick (0: not counted): what
// the tick posts is due at the next frame, as with one worker.
void StreamTick(WorkerState& w, uint64_t usec, uint64_t frames = 0);

void ClassifyFrame(WorkerState& w, LinkKind kind, const uint8_t* data, uint32_t captured, uint32_t wire,
                   uint64_t index, uint64_t usec);

}  // namespace zorv

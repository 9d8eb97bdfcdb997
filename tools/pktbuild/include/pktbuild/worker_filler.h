// Captures whose later connections must meet what a packet taught on
// another worker: one-byte datagrams on one pair, more than a worker's
// queue holds (16 batches of 256 frames), so that the reader reaches the
// frames after them only once the worker of the teaching pair has handled
// the teaching packet (docs/worker-threads.md).
#pragma once

#include "pktbuild/capture.h"

namespace pktbuild {

// Frames enough to hold the reader back behind one worker's queue.
inline constexpr int kWorkerQueueFiller = 4700;

// `count` one-byte datagrams from `from` to `to`.
inline void FillWorkerQueue(Capture& cap, const Endpoint& from, const Endpoint& to, int count = kWorkerQueueFiller) {
  UdpExchange u(cap, from, to);
  for (int i = 0; i < count; ++i) u.ClientSends(Text("f"));
}

}  // namespace pktbuild

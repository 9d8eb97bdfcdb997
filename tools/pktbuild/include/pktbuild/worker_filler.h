// Captures whose later connections must meet what a packet taught on
// another worker: one-byte datagrams on the teaching pair, more than a
// worker's queue holds (16 batches of 256 frames), so that the reader
// reaches the frames after them only once the worker of the teaching pair
// has handled the teaching packet; and a few on the later connection's own
// pair let its worker take in the replicated event before the decisive
// packet (docs/worker-threads.md).
#pragma once

#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

namespace pktbuild {

// Frames enough to hold the reader back behind one worker's queue.
inline constexpr int kWorkerQueueFiller = 4700;
// Frames that let a worker take in pending events.
inline constexpr int kLaterWorkerFiller = 10;

// `count` one-byte datagrams from `from` to `to`.
inline void FillWorkerQueue(Capture& cap, const Endpoint& from, const Endpoint& to, int count = kWorkerQueueFiller) {
  UdpExchange u(cap, from, to);
  for (int i = 0; i < count; ++i) u.ClientSends(Text("f"));
}

}  // namespace pktbuild

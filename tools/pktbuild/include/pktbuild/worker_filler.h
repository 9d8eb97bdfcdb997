// Captures read with several workers, where one worker learns what a later
// connection on another worker needs: one-byte datagrams on the learning
// worker's address pair hold the reader back until that worker has done
// the batch that learnt (more frames than it may have queued, 16 batches of
// 256, plus two), and a few on the later connection's own pair let its
// worker take in the replicated event before the decisive packet.
#pragma once

#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

namespace pktbuild {

inline constexpr int kLearningWorkerFiller = 4700;
inline constexpr int kLaterWorkerFiller = 10;

inline void WorkerFiller(Capture& cap, const Endpoint& from, const Endpoint& to, int count) {
  UdpExchange u(cap, from, to);
  for (int i = 0; i < count; ++i) u.ClientSends(Text("f"));
}

}  // namespace pktbuild

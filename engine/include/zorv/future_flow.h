// Expected connections: a plug-in that learns which connection will come
// next (a negotiated data channel) announces it, and the first new
// connection of the calling thread that matches is named at once.
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/inspector_chain.h"
#include "zorv/types.h"

namespace zorv {

class MURB_API FutureFlow {
 public:
  // Seconds an announcement waits for its connection (capture clock), and
  // how many may wait on one thread (the oldest make room).
  static constexpr uint32_t kLifetimeSec = 60;
  static constexpr uint32_t kMaxPending = 1024;

  // Announces that a connection `expected` (source towards destination; an
  // all-zero address or a port 0 matches any) will come; it is named
  // `app_id` (announced by `protocol_id`).  False when the tuple has no
  // transport or no destination port, or `app_id` is not a protocol.
  static bool Dispatch(const Tuple& expected, int32_t protocol_id, int32_t app_id);
  // The same, the connection named by `namer` (put at the front of its
  // chain in place of a pusher of `app_id`), so that an announced
  // connection reads as the plug-in's own rule for it would name it.
  static bool Dispatch(const Tuple& expected, int32_t protocol_id, int32_t app_id, const InspectorCallback& namer);
  // The same, waiting `lifetime_sec` seconds instead of kLifetimeSec (at
  // most that long: 0 or more is kLifetimeSec), so that an announcement
  // ends with a learnt rule of the same lifetime.
  static bool Dispatch(const Tuple& expected, int32_t protocol_id, int32_t app_id, const InspectorCallback& namer,
                       uint32_t lifetime_sec);

  // For the IP and port rule store: when a new connection of `proto`
  // between (addr0, port0), its initiator, and (addr1, port1) was
  // announced, adds a pusher of the announced name to `chain` (ahead of
  // every port rule) and forgets the announcement.  Whether one matched.
  static bool Claim(const IpAddr& addr0, const IpAddr& addr1, uint16_t port0, uint16_t port1, uint8_t proto,
                    InspectorChain& chain);

  // Announcements waiting on the calling thread.
  static uint32_t Pending();
  // Forgets the calling thread's announcements (when a worker ends).
  static void Clear();
};

}  // namespace zorv

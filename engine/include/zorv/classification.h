// The engine's classification entry of one worker thread: the classifier
// registered for each link type, the thread's classification connection
// (the connection of packets that no transport layer claims), and the queue
// of inner packets that tunnels hand back for classification.
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/conn.h"
#include "zorv/interfaces.h"
#include "zorv/lyx/list.h"
#include "zorv/types.h"

namespace zorv {

class MURB_API Classification {
 public:
  enum ClassifyType : int32_t { kEthernet = 0, kIpv4 = 1, kIpv6 = 2, kTypeCount = 3 };

  // An inner packet queued for classification; `packet.data` points into
  // the outer packet, which stays valid until the queue has been worked off.
  struct ReinjectRecord {
    int32_t type = 0;
    PktInfo packet;
  };

  // The calling thread's entry (of its engine instance); null when it
  // cannot be created.
  static Classification* Instance();

  // `classifier` handles every packet of `type` on the calling thread;
  // `owner` is kept alive while it is registered.  False when the type is
  // out of range or another classifier holds it.
  static bool Register(int32_t type, IClassify* classifier, Inspector* owner);
  // Removes the registration only when `classifier` holds it.
  static bool Unregister(int32_t type, IClassify* classifier, Inspector* owner);

  // The thread's classification connection.
  Conn* conn() { return conn_.get(); }
  lyx::intrusive_ptr<Conn>& conn_ref() { return conn_; }

  // Queues an inner packet of `type` (1 IPv4, 2 IPv6).  False when the
  // active connection does not ask for decapsulation, the type is not an
  // IP type, or no node can be had.
  bool Reinject(int32_t type, const uint8_t* data, uint32_t length, Conn* conn);

  // Engine side: classifies one packet of `type`, then every inner packet
  // it queued, before returning.  `observe` is told of each packet
  // classified (the outer one first) with the connection it ended in.
  using Observer = void (*)(void* context, int32_t type, const PktInfo& packet, Conn* conn, uint32_t result,
                            uint32_t depth);
  uint32_t ClassifyPacket(int32_t type, const uint8_t* data, uint32_t length, Observer observe, void* context);

  // Inner packets queued within one outer packet, at most; a tunnel that
  // nests deeper or repeats itself is cut off there.
  static constexpr uint32_t kMaxInnerPackets = 64;

  Classification();
  ~Classification();
  Classification(const Classification&) = delete;
  Classification& operator=(const Classification&) = delete;

 private:
  uint32_t RunOne(int32_t type, PktInfo& packet, Observer observe, void* context, uint32_t depth);

  IClassify* classifiers_[kTypeCount] = {};
  lyx::intrusive_ptr<Inspector> owners_[kTypeCount];
  lyx::intrusive_ptr<Conn> conn_;
  lyx::list<ReinjectRecord> queue_;
  uint32_t queued_in_packet_ = 0;
};

// The helper the tunnel plug-ins call: queues an inner packet on the
// calling thread's classification queue.
inline bool ReinjectPacket(Classification* classification, int32_t type, const uint8_t* data, uint32_t length,
                           Conn* conn) {
  return classification && classification->Reinject(type, data, length, conn);
}

}  // namespace zorv

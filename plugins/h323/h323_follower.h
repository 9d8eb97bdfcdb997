// What the h323 plug-in keeps of one followed connection: how far each
// direction has been searched and which channels it has announced, so that
// no byte is searched twice, no channel is announced twice and one packet
// announces a bounded number of channels.  The parent's callback slots hold
// the follower; it goes with the connection.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/lyx/refcnt.h"

namespace zorv {

class H323Inspector;

class H323Follower : public Inspector {
 public:
  // Channels one packet may announce; the rest of the packet teaches nothing.
  static constexpr uint32_t kChannelsPerPacket = 4;
  // Channels one direction may announce over the connection's life.
  static constexpr uint32_t kChannelsPerDirection = 32;

  explicit H323Follower(H323Inspector* owner);
  ~H323Follower() override;

  // Every later packet of a followed connection: learns its channels;
  // kKeepFollow while the connection is followed, else kDone.
  InspectFn Inspect;

  // Posts kChannelEvent for every new channel that the sender announces for
  // itself in the bytes of the current direction not searched before.
  void LearnEndpoints(Conn& conn, const Tuple& tuple);

 private:
  bool Known(uint32_t direction, uint16_t port) const;

  lyx::intrusive_ptr<H323Inspector> owner_;
  uint64_t searched_to_[2] = {0, 0};  // stream offset up to which each direction was searched
  uint16_t ports_[2][kChannelsPerDirection] = {};
  uint32_t port_count_[2] = {0, 0};
};

}  // namespace zorv

// What the TCP header in front of a delivered payload says: the bytes of
// its options and its push flag.  The header is found from the start of
// the captured frame (Ethernet with any number of 802.1Q tags, or raw
// IPv4) and must end at or before the payload.
#pragma once

#include <cstdint>

#include "zorv/types.h"

namespace zorv {
class AppStack;
}

namespace zorv::winny {

struct TcpSegmentHeader {
  uint32_t option_bytes = 0;
  bool push = false;
};

// False when the packet holds no IPv4 TCP header before its payload: no
// current-layer offset, a first protocol that is neither `eth_id` nor
// `ip_id`, another ethertype or IP protocol, or a header cut short.
bool LocateTcpHeader(const PktInfo& packet, const AppStack& stack, int32_t eth_id, int32_t ip_id,
                     TcpSegmentHeader& out);

}  // namespace zorv::winny

// Maps what libpcap hands the host to what the engine classifies: an
// Ethernet frame, an IPv4 packet or an IPv6 packet, and picks the worker
// thread of a frame from its addresses.
#pragma once

#include <cstdint>

#include "capture_frame.h"

namespace zorv {

enum class LinkKind : int8_t { kUnsupported = -1, kEthernet = 0, kIpv4 = 1, kIpv6 = 2 };

struct LinkFrame {
  LinkKind kind = LinkKind::kUnsupported;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

// Strips the capture's link header (loopback, Linux cooked, raw IP, PPP
// and Cisco HDLC) where the engine has no classifier for it.  `dlt` is libpcap's link type.
LinkFrame ToLinkFrame(int dlt, const uint8_t* data, uint32_t length);

// A hash of the frame's IP addresses that is the same for both directions
// and for every fragment of a datagram (ports are not used: a fragment
// carries none).  Of IP in IP (IPv4 or IPv6 in IPv4 or IPv6, not
// fragmented), the innermost addresses.  Frames without IP hash to 0.
uint32_t SymmetricAddressHash(const LinkFrame& frame);

// Both of the above for a capture reader's thread (a FrameMapper).
void MapFrame(int dlt, const uint8_t* data, uint32_t length, FrameMapping* out);
// The link frame a mapping stands for, in `data`.
LinkFrame MappedLinkFrame(const FrameMapping& mapping, const uint8_t* data);

}  // namespace zorv

// The link types of capture files the in-place readers take, as a file
// names them and as libpcap reports them (DLT_*).
#pragma once

#include <cstdint>

namespace zorv {

// Those whose frames libpcap hands on unchanged in either byte order.  The
// Linux cooked headers are taken from little-endian pcap files only, where
// libpcap leaves their pseudo-headers alone too.
struct LinkTypeEntry {
  uint32_t file;
  int dlt;
  bool any_byte_order;
};
inline constexpr LinkTypeEntry kLinkTypes[] = {
    {0, 0, true},       // BSD loopback
    {1, 1, true},       // Ethernet
    {9, 9, true},       // PPP
    {50, 50, true},     // PPP in HDLC framing
    {101, 12, true},    // raw IP
    {104, 104, true},   // Cisco HDLC
    {108, 108, true},   // OpenBSD loopback
    {113, 113, false},  // Linux cooked
    {228, 228, true},   // raw IPv4
    {229, 229, true},   // raw IPv6
    {276, 276, false},  // Linux cooked v2
};

// The entry of a file's link type; null for one not listed.
inline const LinkTypeEntry* FindLinkType(uint32_t file) {
  for (const LinkTypeEntry& e : kLinkTypes) {
    if (e.file == file) return &e;
  }
  return nullptr;
}

}  // namespace zorv

// The client ports that an RTSP response's Transport header grants: the
// profile of its first item gives the media transport, the first
// "client_port=" item the port or the pair of ports.
#pragma once

#include <cstdint>

namespace zorv {

struct ClientPorts {
  uint16_t first = 0;
  uint16_t last = 0;
  uint8_t transport = 0;  // 0 nothing learnt, 17 UDP, 6 TCP
};

// The transport of a profile item: "RTP/AVP" and "RTP/AVP/UDP..." 17,
// "RTP/AVP/TCP..." 6, anything else (RTP/AVPF, RTP/SAVP, MP2T, ...) 0.
uint8_t ProfileTransport(const char* item, uint64_t length);

// "N" or "N-M" (decimal, each 1..65535, digits up to the first non-digit);
// false when either number does not read or is 0.
bool ParsePortPair(const char* text, uint64_t length, uint16_t* first, uint16_t* last);

// The value of a Transport header, `length` bytes (no NUL needed).  True
// with `out` filled when the first item is an RTP/AVP profile and the first
// "client_port=" item reads; otherwise false and `out` zero.
bool ParseTransport(const char* value, uint64_t length, ClientPorts* out);

}  // namespace zorv

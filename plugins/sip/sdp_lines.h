// The SDP lines the media prediction reads: m= (media name, port,
// transport), c= (connection address or multicast range) and
// a=candidate: (ICE candidates), each judged from its value text.
#pragma once

#include <cstdint>
#include <string_view>

#include "zorv/types.h"

namespace zorv {
namespace sip {

struct SdpMediaLine {
  std::string_view name;       // "audio", "video", ...
  uint16_t port = 0;
  std::string_view transport;  // "RTP/AVP", "udp", ...
};

struct SdpCandidate {
  IpAddr address;
  uint16_t port = 0;
  uint16_t component = 0;
  uint8_t transport = 0;  // 17 or 6
};

enum class SdpTransport { kRtp, kSrtp, kSsl, kTcp, kUdp };

// "NAME PORT[/COUNT] TRANSPORT FORMAT...": false when a field is missing
// (at least one format must follow), the port has no digit, does not fit
// 16 bits, or is 0 (a declined stream).
bool ParseMediaLine(std::string_view value, SdpMediaLine& out);

// "IN IP4 ADDRESS[/TTL[/COUNT]]" or "IN IP6 ADDRESS[/COUNT]": the address
// range (first == last but for a multicast group with a count above 1).
bool ParseConnectionLine(std::string_view value, IpAddr& first, IpAddr& last);

// The value of an a= line that begins with "candidate:"; false for other
// a= lines and for candidates that do not read (IPv6 candidates included).
bool IsCandidateLine(std::string_view value);
bool ParseCandidateLine(std::string_view value, SdpCandidate& out);

SdpTransport TransportOf(std::string_view token);

// Four decimal numbers below 256 separated by dots, nothing else.
bool ParseDottedQuad(std::string_view text, IpAddr& out);

}  // namespace sip
}  // namespace zorv

// The ntp plug-in: a datagram on UDP 123 is NTP when its 48-byte header
// holds a version 3 or 4 packet of a known mode with a plausible poll
// interval and stratum, or, for the other versions, when it is a request
// that is all zero but for its first byte and its transmit timestamp.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

struct PacketView;

class NtpInspector : public DeclaredPlugin<NtpInspector> {
 public:
  static constexpr const char* kProtocols[] = {"NTP"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 123}};

  // kDone with NTP pushed, kNoMatch otherwise (the current name left alone
  // for a datagram shorter than the header).
  InspectFn Inspect;

 private:
  // Whether the header is one of versions 3 and 4 (the others give false).
  static bool IsPlainHeader(const PacketView& v, uint8_t version, uint8_t mode);
  static bool IsZeroRequest(const PacketView& v, uint8_t mode);
};

}  // namespace zorv

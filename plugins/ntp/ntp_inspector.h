// The ntp plug-in: a datagram on UDP 123 is NTP when its 48-byte header
// holds a version 3 or 4 packet of a known mode with a plausible poll
// interval and stratum, or, for the other versions, when it is a request
// that is all zero but for its first byte and its transmit timestamp.
#pragma once

#include <cstdint>

#include "framework/port_recogniser.h"

namespace zorv {

struct PacketView;

class NtpInspector : public PortRecogniser<NtpInspector> {
 public:
  static constexpr char kProtocolName[] = "NTP";
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 123}};

  // 0x80 NTP, 0x40 not (the current name left alone for a datagram shorter
  // than the header).
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

 private:
  // Whether the header is one of versions 3 and 4 (the others give false).
  static bool IsPlainHeader(const PacketView& v, uint8_t version, uint8_t mode);
  static bool IsZeroRequest(const PacketView& v, uint8_t mode);
};

inline bool InitNtpPlugin() { return NtpInspector::RegisterName(); }

}  // namespace zorv

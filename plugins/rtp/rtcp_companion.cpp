#include "rtcp_companion.h"

#include <cstring>

#include "framework/learnt_address.h"

namespace zorv::rtp {

bool MakeCompanion(const IpAddr& address, uint16_t port, uint8_t transport, bool srtp, RtcpCompanion& out) {
  // RTP runs on the even port, its RTCP on the odd one above it.
  if (port % 2 != 0 || port == 0xFFFF) return false;
  const uint16_t rtcp_port = static_cast<uint16_t>(port + 1);
  if (!IsLearnableEndpoint(address, rtcp_port)) return false;
  out = RtcpCompanion();
  out.endpoint.address = address;
  out.endpoint.port = rtcp_port;
  out.endpoint.transport = transport;
  out.srtp = srtp ? 1 : 0;
  return true;
}

uint32_t CompanionWireSize(uint32_t host_size) { return host_size == sizeof(RtcpCompanion) ? kCompanionWireSize : 0; }
uint32_t CompanionHostSize(uint32_t wire_size) { return wire_size == kCompanionWireSize ? sizeof(RtcpCompanion) : 0; }

bool SerializeCompanion(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != sizeof(RtcpCompanion) || output_size < kCompanionWireSize) return false;
  RtcpCompanion c;
  std::memcpy(&c, input, sizeof c);
  auto* out = static_cast<uint8_t*>(output);
  c.endpoint.address.ToBytes(out);
  out[16] = static_cast<uint8_t>(c.endpoint.port >> 8);
  out[17] = static_cast<uint8_t>(c.endpoint.port);
  out[18] = c.endpoint.transport;
  out[19] = c.srtp == 1 ? 1 : 0;
  return true;
}

bool DeserializeCompanion(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != kCompanionWireSize || output_size < sizeof(RtcpCompanion)) return false;
  const auto* in = static_cast<const uint8_t*>(input);
  RtcpCompanion c;
  c.endpoint.address = IpAddr::FromIpv6(in);
  c.endpoint.port = static_cast<uint16_t>((in[16] << 8) | in[17]);
  c.endpoint.transport = in[18];
  c.srtp = in[19] == 1 ? 1 : 0;
  std::memcpy(output, &c, sizeof c);
  return true;
}

}  // namespace zorv::rtp

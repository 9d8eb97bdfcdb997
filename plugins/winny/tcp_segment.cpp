#include "tcp_segment.h"

#include "zorv/app_stack.h"

namespace zorv::winny {
namespace {

constexpr uint32_t kEthernetTypeAt = 12;
constexpr uint32_t kVlanTagLength = 4;
constexpr uint16_t kVlanType = 0x8100;
constexpr uint16_t kIpv4Type = 0x0800;
constexpr uint32_t kIpv4MinHeader = 20;
constexpr uint32_t kIpProtocolAt = 9;
constexpr uint32_t kTcpMinHeader = 20;
constexpr uint32_t kTcpDataOffsetAt = 12;
constexpr uint32_t kTcpFlagsAt = 13;
constexpr uint8_t kTcpPush = 0x08;

uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

bool LocateTcpHeader(const PktInfo& packet, const AppStack& stack, int32_t eth_id, int32_t ip_id,
                     TcpSegmentHeader& out) {
  out = TcpSegmentHeader();
  const uint8_t* data = packet.data;
  // Everything read lies before the payload and inside the frame.
  const uint32_t limit = packet.offset < packet.end ? packet.offset : packet.end;
  if (!data || limit == 0 || stack.empty()) return false;
  const int32_t first = *stack.begin();
  uint32_t ip = 0;
  if (first == eth_id && eth_id != 0) {
    uint32_t type_at = kEthernetTypeAt;
    while (type_at + 2 <= limit && ReadBe16(data + type_at) == kVlanType) type_at += kVlanTagLength;
    if (type_at + 2 > limit || ReadBe16(data + type_at) != kIpv4Type) return false;
    ip = type_at + 2;
  } else if (first != ip_id || ip_id == 0) {
    return false;
  }
  if (ip > limit || limit - ip < kIpv4MinHeader) return false;
  if ((data[ip] >> 4) != 4 || data[ip + kIpProtocolAt] != kTransportTcp) return false;
  const uint32_t ihl = (data[ip] & 0x0F) * 4u;
  if (ihl < kIpv4MinHeader) return false;
  const uint32_t tcp = ip + ihl;
  if (tcp > limit || limit - tcp < kTcpMinHeader) return false;
  const uint32_t header = (data[tcp + kTcpDataOffsetAt] >> 4) * 4u;
  if (header < kTcpMinHeader || limit - tcp < header) return false;
  out.option_bytes = header - kTcpMinHeader;
  out.push = (data[tcp + kTcpFlagsAt] & kTcpPush) != 0;
  return true;
}

}  // namespace zorv::winny

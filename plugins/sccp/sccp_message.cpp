#include "sccp_message.h"

#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr uint32_t kKnownVersions[] = {0, 17, 18, 20};

// Where a media message keeps its endpoint, in the basic header version
// and in the others (an address type word, 0 for IPv4, then room for a
// 16-byte IPv6 address before the port).  Offsets from the message start.
struct MediaLayout {
  uint32_t id;
  uint64_t basic_address_at;
  uint64_t basic_port_at;
  uint64_t basic_size;  // bytes the basic layout needs
  uint64_t type_at;
  uint64_t port_at;
  uint64_t size;        // bytes the other layout needs
};

constexpr MediaLayout kMediaLayouts[] = {
    {kSccpOpenReceiveChannelAck, 16, 20, 22, 16, 36, 38},
    {kSccpStartMediaTransmission, 20, 24, 26, 20, 40, 42},
};
constexpr uint64_t kIpv4Size = 4;
constexpr uint64_t kIpv6Size = 16;
constexpr uint64_t kTypeSize = 4;

bool KnownVersion(uint32_t version) {
  for (uint32_t v : kKnownVersions)
    if (v == version) return true;
  return false;
}

}  // namespace

bool ReadSccpMessage(const FlowBuffer& b, uint64_t from, SccpHeader* out) {
  if (from < b.Begin() || from > b.End()) return false;
  const uint64_t available = b.End() - from;
  if (available < kSccpHeaderSize) return false;
  SccpHeader h;
  h.length = b.GetUInt32LE(from);
  h.version = b.GetUInt32LE(from + 4);
  h.id = b.GetUInt32LE(from + 8);
  // A header that is not held reads as zeros, and length 0 never fits.
  const uint64_t size = uint64_t{h.length} + 8;
  if (size < kSccpHeaderSize || size > available || h.id > kSccpLastMessageId || !KnownVersion(h.version))
    return false;
  if (out) *out = h;
  return true;
}

bool ReadSccpHeader(const FlowBuffer& b, uint64_t from, SccpHeader* out) {
  SccpHeader h;
  if (!ReadSccpMessage(b, from, &h) || from + h.length + 8 != b.End()) return false;
  if (out) *out = h;
  return true;
}

bool IsSccpMessageRun(const FlowBuffer& b, uint64_t from) {
  SccpHeader h;
  // Every message is at least a header long: the walk advances.
  while (ReadSccpMessage(b, from, &h)) {
    from += uint64_t{h.length} + 8;
    if (from == b.End()) return true;
  }
  return false;
}

bool ReadSccpMediaEndpoint(const FlowBuffer& b, uint64_t from, const SccpHeader& header, Endpoint* out) {
  const MediaLayout* layout = nullptr;
  for (const MediaLayout& l : kMediaLayouts)
    if (l.id == header.id) layout = &l;
  if (!layout || !out) return false;
  const uint64_t size = uint64_t{header.length} + 8;
  uint8_t address[kIpv6Size];
  Endpoint e;
  uint64_t port_at;
  if (header.version == 0) {
    if (size < layout->basic_size || !b.Copy(address, from + layout->basic_address_at, kIpv4Size)) return false;
    e.address = IpAddr::FromIpv4(address);
    port_at = layout->basic_port_at;
  } else {
    if (size < layout->size) return false;
    uint8_t type[kTypeSize];
    if (!b.Copy(type, from + layout->type_at, kTypeSize)) return false;
    const bool v4 = type[0] == 0 && type[1] == 0 && type[2] == 0 && type[3] == 0;
    const uint64_t address_at = layout->type_at + kTypeSize;
    if (!b.Copy(address, from + address_at, v4 ? kIpv4Size : kIpv6Size)) return false;
    e.address = v4 ? IpAddr::FromIpv4(address) : IpAddr::FromIpv6(address);
    port_at = layout->port_at;
  }
  uint8_t port[2];
  if (!b.Copy(port, from + port_at, sizeof port)) return false;
  e.port = static_cast<uint16_t>(port[0] | (port[1] << 8));
  e.transport = kTransportUdp;
  *out = e;
  return true;
}

}  // namespace zorv

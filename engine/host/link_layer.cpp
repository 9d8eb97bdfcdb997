#include "link_layer.h"

#include <cstring>

namespace zorv {
namespace {

constexpr int kDltNull = 0;
constexpr int kDltEthernet = 1;
constexpr int kDltRaw = 12;  // on OpenBSD 14; both mean raw IP
constexpr int kDltLoop = 108;
constexpr int kDltRawIp = 101;
constexpr int kDltLinuxSll = 113;
constexpr int kDltIpv4 = 228;
constexpr int kDltIpv6 = 229;
constexpr int kDltLinuxSll2 = 276;
constexpr int kDltPpp = 9;
constexpr int kDltPppSerial = 50;
constexpr int kDltCiscoHdlc = 104;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

LinkFrame IpByVersion(const uint8_t* data, uint32_t length) {
  LinkFrame f;
  if (length < 1) return f;
  switch (data[0] >> 4) {
    case 4: f.kind = LinkKind::kIpv4; break;
    case 6: f.kind = LinkKind::kIpv6; break;
    default: return f;
  }
  f.data = data;
  f.length = length;
  return f;
}

LinkFrame IpByEthertype(uint16_t ethertype, const uint8_t* data, uint32_t length) {
  if (ethertype != 0x0800 && ethertype != 0x86DD) return {};
  return IpByVersion(data, length);
}

constexpr uint8_t kCiscoUnicast = 0x0F;
constexpr uint8_t kCiscoMulticast = 0x8F;

// Cisco HDLC: address, control, then an ethertype.
LinkFrame CiscoHdlc(const uint8_t* data, uint32_t length) {
  return length > 4 ? IpByEthertype(Be16(data + 2), data + 4, length - 4) : LinkFrame{};
}

// PPP in HDLC-like framing: the address and control bytes (0xFF 0x03) are
// optional, and so is the high byte of the protocol (an odd first byte is
// the whole, compressed protocol field).
LinkFrame Ppp(const uint8_t* data, uint32_t length) {
  uint32_t off = length >= 2 && data[0] == 0xFF && data[1] == 0x03 ? 2 : 0;
  if (length <= off) return {};
  uint16_t proto = data[off];
  if (proto & 1) {
    off += 1;
  } else {
    if (length < off + 2) return {};
    proto = Be16(data + off);
    off += 2;
  }
  if (length <= off) return {};
  if (proto != 0x0021 && proto != 0x0057) return {};  // IPv4, IPv6
  return IpByVersion(data + off, length - off);
}

uint32_t Mix(uint32_t h, const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;  // FNV-1a
  return h;
}

// Hashes the smaller address first so both directions agree.
uint32_t PairHash(const uint8_t* a, const uint8_t* b, uint32_t n) {
  if (std::memcmp(a, b, n) > 0) {
    const uint8_t* t = a;
    a = b;
    b = t;
  }
  // The worker is picked by the hash's low bits, and those of FNV-1a
  // depend only on the low bits of the bytes: mix every bit into them.
  uint32_t h = Mix(Mix(2166136261u, a, n), b, n);
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  return h ^ (h >> 16);
}

// Offset of the IP header inside an Ethernet frame, past 802.1Q/802.1ad
// tags and PPPoE session headers; 0 when the frame carries no IP.
uint32_t EthernetIpOffset(const uint8_t* d, uint32_t n, bool& v6) {
  uint32_t off = 12;
  for (int tags = 0; tags < 8; ++tags) {
    if (off + 2 > n) return 0;
    uint16_t type = Be16(d + off);
    if (type == 0x8100 || type == 0x88A8 || type == 0x9100) {
      off += 4;
      continue;
    }
    if (type == 0x8864) {  // PPPoE session: 6-byte header, then the PPP protocol
      if (off + 10 > n) return 0;
      uint16_t ppp = Be16(d + off + 8);
      v6 = ppp == 0x0057;
      return ppp == 0x0021 || ppp == 0x0057 ? off + 10 : 0;
    }
    v6 = type == 0x86DD;
    return type == 0x0800 || type == 0x86DD ? off + 2 : 0;
  }
  return 0;
}

constexpr int kMaxTunnelLevels = 4;
constexpr uint8_t kIpInIp = 4;
constexpr uint8_t kIpv6InIp = 41;

// Offset of the whole IP header that the IP header at `off` carries
// directly (IP in IP, IPv6 in IP, past IPv6 hop-by-hop, routing and
// destination options headers); 0 for anything else.  A fragment is never
// looked into: only its first piece would carry the inner header.
uint32_t InnerIpOffset(const uint8_t* d, uint32_t n, uint32_t off, bool v6) {
  uint8_t next = 0;
  uint32_t at = 0;
  if (!v6) {
    uint32_t ihl = (d[off] & 15u) * 4;
    if ((d[off] >> 4) != 4 || ihl < 20 || off + ihl > n) return 0;
    if ((Be16(d + off + 6) & 0x3FFF) != 0) return 0;  // more fragments, or a fragment offset
    next = d[off + 9];
    at = off + ihl;
  } else {
    if ((d[off] >> 4) != 6) return 0;
    next = d[off + 6];
    at = off + 40;
    for (int ext = 0; ext < 8 && (next == 0 || next == 43 || next == 60); ++ext) {
      if (at + 8 > n) return 0;
      next = d[at];
      at += (uint32_t{d[at + 1]} + 1) * 8;
    }
  }
  if (next == kIpInIp) return at + 20 <= n && (d[at] >> 4) == 4 ? at : 0;
  if (next == kIpv6InIp) return at + 40 <= n && (d[at] >> 4) == 6 ? at : 0;
  return 0;
}

}  // namespace

LinkFrame ToLinkFrame(int dlt, const uint8_t* data, uint32_t length) {
  switch (dlt) {
    case kDltEthernet:
      return {LinkKind::kEthernet, data, length};
    case kDltRaw:
    case kDltRawIp:
      return IpByVersion(data, length);
    case kDltIpv4:
      return length ? LinkFrame{LinkKind::kIpv4, data, length} : LinkFrame{};
    case kDltIpv6:
      return length ? LinkFrame{LinkKind::kIpv6, data, length} : LinkFrame{};
    case kDltNull:
    case kDltLoop:
      // A 4-byte address family in the host order of the capturing machine.
      return length > 4 ? IpByVersion(data + 4, length - 4) : LinkFrame{};
    case kDltLinuxSll:
      return length > 16 ? IpByEthertype(Be16(data + 14), data + 16, length - 16) : LinkFrame{};
    case kDltLinuxSll2:
      return length > 20 ? IpByEthertype(Be16(data), data + 20, length - 20) : LinkFrame{};
    case kDltCiscoHdlc:
      return CiscoHdlc(data, length);
    case kDltPpp:
    case kDltPppSerial:
      // Routers write Cisco HDLC frames under the PPP link types too.
      if (length >= 1 && (data[0] == kCiscoUnicast || data[0] == kCiscoMulticast)) return CiscoHdlc(data, length);
      return Ppp(data, length);
    default:
      return {};
  }
}

uint32_t SymmetricAddressHash(const LinkFrame& frame) {
  const uint8_t* d = frame.data;
  uint32_t n = frame.length;
  uint32_t off = 0;
  bool v6 = frame.kind == LinkKind::kIpv6;
  switch (frame.kind) {
    case LinkKind::kEthernet:
      off = EthernetIpOffset(d, n, v6);
      if (off == 0) return 0;
      break;
    case LinkKind::kIpv4:
    case LinkKind::kIpv6:
      break;
    default:
      return 0;
  }
  if (v6 ? off + 40 > n : off + 20 > n) return 0;
  // The innermost header of IP in IP: a flow seen both bare and through a
  // tunnel, or through tunnels between several outer pairs, is one flow.
  // The outer packets are grouped by address pair, which the report
  // merges over workers.
  for (int level = 0; level < kMaxTunnelLevels; ++level) {
    uint32_t inner = InnerIpOffset(d, n, off, v6);
    if (inner == 0) break;
    v6 = (d[inner] >> 4) == 6;
    off = inner;
  }
  if (v6) return PairHash(d + off + 8, d + off + 24, 16);
  return PairHash(d + off + 12, d + off + 16, 4);
}

void MapFrame(int dlt, const uint8_t* data, uint32_t length, FrameMapping* out) {
  const LinkFrame link = ToLinkFrame(dlt, data, length);
  out->kind = static_cast<int8_t>(link.kind);
  out->offset = link.data ? static_cast<uint32_t>(link.data - data) : 0;
  out->length = link.length;
  out->hash = link.kind == LinkKind::kUnsupported ? 0 : SymmetricAddressHash(link);
}

LinkFrame MappedLinkFrame(const FrameMapping& mapping, const uint8_t* data) {
  LinkFrame link;
  link.kind = static_cast<LinkKind>(mapping.kind);
  if (link.kind != LinkKind::kUnsupported) {
    link.data = data + mapping.offset;
    link.length = mapping.length;
  }
  return link;
}

}  // namespace zorv

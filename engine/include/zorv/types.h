// Address and packet records that every layer passes along.
#pragma once

#include <cstdint>

namespace zorv {

// 16 bytes: two host-order halves, high first.  IPv4 a.b.c.d is
// a<<24|b<<16|c<<8|d in the low 32 bits of `lo`; all zero is unspecified.
struct IpAddr {
  uint64_t hi = 0;
  uint64_t lo = 0;

  constexpr IpAddr() = default;
  constexpr IpAddr(uint64_t high, uint64_t low) : hi(high), lo(low) {}

  // From an IPv4 address as it stands in the packet (network order).
  static IpAddr FromIpv4(const uint8_t* p) {
    return IpAddr(0, (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | p[3]);
  }
  // From a 32-bit value read from memory in network order.
  static IpAddr FromIpv4Network(uint32_t network_order) {
    return FromIpv4(reinterpret_cast<const uint8_t*>(&network_order));
  }
  // From 16 bytes in network order.
  static IpAddr FromIpv6(const uint8_t* p) {
    uint64_t h = 0, l = 0;
    for (int i = 0; i < 8; ++i) h = (h << 8) | p[i];
    for (int i = 8; i < 16; ++i) l = (l << 8) | p[i];
    return IpAddr(h, l);
  }
  // Writes the 16 network-order bytes.
  void ToBytes(uint8_t* out) const {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(hi >> (56 - 8 * i));
    for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<uint8_t>(lo >> (56 - 8 * i));
  }

  bool IsUnspecified() const { return hi == 0 && lo == 0; }
  // An IPv4 address: everything but the low 32 bits is zero.
  bool IsV4() const { return hi == 0 && (lo >> 32) == 0; }
  uint32_t V4() const { return static_cast<uint32_t>(lo); }

  bool operator==(const IpAddr& o) const { return hi == o.hi && lo == o.lo; }
  bool operator!=(const IpAddr& o) const { return !(*this == o); }
  bool operator<(const IpAddr& o) const { return hi < o.hi || (hi == o.hi && lo < o.lo); }
  bool operator<=(const IpAddr& o) const { return !(o < *this); }
};
static_assert(sizeof(IpAddr) == 16, "IpAddr is 16 bytes");

// IP protocol numbers (Tuple::proto and the rule stores' transport).
inline constexpr uint8_t kIpProtoIcmp = 1;
inline constexpr uint8_t kIpProtoIgmp = 2;
inline constexpr uint8_t kIpProtoIpInIp = 4;
inline constexpr uint8_t kTransportTcp = 6;
inline constexpr uint8_t kTransportUdp = 17;
inline constexpr uint8_t kIpProtoIpv6 = 41;
inline constexpr uint8_t kIpProtoGre = 47;
inline constexpr uint8_t kIpProtoEsp = 50;
inline constexpr uint8_t kIpProtoAh = 51;
inline constexpr uint8_t kIpProtoIcmpv6 = 58;
inline constexpr uint8_t kIpProtoOspf = 89;
inline constexpr uint8_t kIpProtoSctp = 132;

// Addresses and ports of one packet (ports in host order), oriented by the
// packet: source is its sender.
struct Tuple {
  IpAddr src;
  IpAddr dst;
  uint16_t sport = 0;
  uint16_t dport = 0;
  uint8_t proto = 0;
  // The addresses are IPv6 ones (set by the IPv6 layer, cleared by the
  // IPv4 layer): ::1 and 0.0.0.1 hold the same IpAddr value but are never
  // the same host.
  bool v6 = false;

  bool operator==(const Tuple& o) const {
    return src == o.src && dst == o.dst && sport == o.sport && dport == o.dport && proto == o.proto && v6 == o.v6;
  }
  // The same connection seen from the other side.
  Tuple Reversed() const {
    Tuple t;
    t.src = dst;
    t.dst = src;
    t.sport = dport;
    t.dport = sport;
    t.proto = proto;
    t.v6 = v6;
    return t;
  }
};

class Conn;

// The packet record handed down the layers.  `data` holds `end` captured
// bytes; `offset` is where the current layer starts.
struct PktInfo {
  using ReleaseFn = uint32_t (*)(void* context);

  const uint8_t* data = nullptr;
  uint32_t end = 0;
  uint32_t offset = 0;
  ReleaseFn release = nullptr;
  void* release_context = nullptr;
  Conn* conn = nullptr;

  PktInfo() = default;
  PktInfo(const uint8_t* d, uint32_t e, uint32_t off, Conn* c) : data(d), end(e), offset(off), conn(c) {}

  // Bytes from the current layer to the end.
  uint32_t Remaining() const { return offset <= end ? end - offset : 0; }
  // Calls the release function when one is set; 0 otherwise.
  uint32_t Release() {
    if (!release) return 0;
    ReleaseFn fn = release;
    release = nullptr;
    return fn(release_context);
  }
};

}  // namespace zorv

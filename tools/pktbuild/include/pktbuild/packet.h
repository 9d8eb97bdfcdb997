// Builders for the bytes of one packet, layer by layer.
//
// Each function returns the encoded layer with its payload appended, with
// lengths and checksums filled in, so a packet reads inside out:
//
//   Bytes ip = TcpPacket({Ip("10.0.0.1"), 40000}, {Ip("10.0.0.2"), 80},
//                        {.seq = 1, .ack = 1, .flags = kPsh | kAck}, Text("GET /"));
//   Bytes frame = Ethernet(kMacB, kMacA, kEtherIpv4, ip);
//
// This is tooling for tests and sample captures: the inputs are the test's
// own literals, so a malformed literal (an address that does not parse) stops
// the program with a message instead of returning a failure value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pktbuild {

using Bytes = std::vector<uint8_t>;
using MacAddress = std::array<uint8_t, 6>;

// --- bytes -----------------------------------------------------------------

Bytes Text(std::string_view text);
void Append(Bytes& out, const Bytes& more);
void PutU16(Bytes& out, uint16_t v);  // network order
void PutU32(Bytes& out, uint32_t v);
void PutU16Le(Bytes& out, uint16_t v);  // little-endian, for file headers
void PutU32Le(Bytes& out, uint32_t v);

// RFC 1071 one's-complement sum of `data`, continued from `sum` (the unfolded
// sum of earlier bytes, e.g. a pseudo header), folded and complemented.
uint16_t InternetChecksum(const uint8_t* data, size_t size, uint32_t sum = 0);
inline uint16_t InternetChecksum(const Bytes& data, uint32_t sum = 0) {
  return InternetChecksum(data.data(), data.size(), sum);
}

// --- addresses -------------------------------------------------------------

struct Address {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4 uses the first four
};

// "10.0.0.1" or "fd00::1"; aborts on text that is neither.
Address Ip(std::string_view text);

struct Endpoint {
  Address ip;
  uint16_t port = 0;
};

// A locally administered MAC made from the address, so every host of a
// capture has a stable MAC of its own: 02:00 followed by the last four bytes.
MacAddress MacFor(const Address& ip);

// --- link layer ------------------------------------------------------------

enum EtherType : uint16_t {
  kEtherIpv4 = 0x0800,
  kEtherArp = 0x0806,
  kEtherVlan = 0x8100,
  kEtherIpv6 = 0x86DD,
};

// Ethernet II; each entry of `vlan_ids` adds an 802.1Q tag (outermost first,
// priority 0).
Bytes Ethernet(const MacAddress& dst, const MacAddress& src, uint16_t ether_type, const Bytes& payload,
               const std::vector<uint16_t>& vlan_ids = {});

// Linux cooked capture (SLL) header; packet_type 0 = to us, 4 = sent by us.
Bytes LinuxCooked(uint16_t packet_type, const MacAddress& src, uint16_t ether_type, const Bytes& payload);

// ARP request (is_reply false) or reply for IPv4 over Ethernet, without the
// Ethernet header.
Bytes Arp(bool is_reply, const MacAddress& sender_mac, const Address& sender_ip, const MacAddress& target_mac,
          const Address& target_ip);

// --- network layer ---------------------------------------------------------

enum IpProtocol : uint8_t {
  kProtoHopByHop = 0,
  kProtoIcmp = 1,
  kProtoTcp = 6,
  kProtoUdp = 17,
  kProtoIpv6Fragment = 44,
  kProtoIcmpv6 = 58,
  kProtoNoNext = 59,
};

struct Ipv4Fields {
  uint8_t tos = 0;
  uint16_t id = 0;
  bool dont_fragment = false;
  bool more_fragments = false;
  uint16_t fragment_offset = 0;  // in bytes; must be a multiple of 8
  uint8_t ttl = 64;
  Bytes options;  // padded with end-of-list bytes to a multiple of four
};

Bytes Ipv4(const Address& src, const Address& dst, uint8_t protocol, const Bytes& payload,
           const Ipv4Fields& fields = {});

// One IPv6 extension header: its type (the next-header value that announces
// it) and its bytes after the next-header field.
struct Ipv6Extension {
  uint8_t type = 0;
  Bytes body;
};

// Hop-by-hop options header holding `options` (type-length-value), padded
// with PadN to a multiple of eight bytes.
Ipv6Extension HopByHop(const Bytes& options);
// Fragment header: offset in bytes (a multiple of 8), more-fragments flag, id.
Ipv6Extension Fragment(uint16_t offset, bool more, uint32_t id);

struct Ipv6Fields {
  uint8_t traffic_class = 0;
  uint32_t flow_label = 0;
  uint8_t hop_limit = 64;
  std::vector<Ipv6Extension> extensions;  // in order after the fixed header
};

Bytes Ipv6(const Address& src, const Address& dst, uint8_t protocol, const Bytes& payload,
           const Ipv6Fields& fields = {});

// IPv4 or IPv6 after the family of `src`, with default fields.
Bytes IpPacket(const Address& src, const Address& dst, uint8_t protocol, const Bytes& payload);

// Unfolded sum of the TCP/UDP/ICMPv6 pseudo header (RFC 793 / RFC 8200 8.1).
uint32_t PseudoHeaderSum(const Address& src, const Address& dst, uint8_t protocol, uint32_t length);

// --- transport layer -------------------------------------------------------

enum TcpFlag : uint8_t {
  kFin = 0x01,
  kSyn = 0x02,
  kRst = 0x04,
  kPsh = 0x08,
  kAck = 0x10,
  kUrg = 0x20,
};

struct TcpFields {
  uint32_t seq = 0;
  uint32_t ack = 0;
  uint8_t flags = kAck;
  uint16_t window = 65535;
  uint16_t urgent = 0;
  Bytes options;  // padded with end-of-list bytes to a multiple of four
};

// TCP options.
Bytes TcpMss(uint16_t mss);
Bytes TcpWindowScale(uint8_t shift);
Bytes TcpSackPermitted();

// Segments and datagrams with their checksums over the pseudo header of the
// endpoints' addresses.
Bytes Tcp(const Endpoint& from, const Endpoint& to, const TcpFields& fields, const Bytes& payload);
Bytes Udp(const Endpoint& from, const Endpoint& to, const Bytes& payload);
// ICMP echo (IPv4) or ICMPv6 echo after the family of `src`.
Bytes IcmpEcho(const Address& src, const Address& dst, bool is_reply, uint16_t id, uint16_t seq,
               const Bytes& payload);

// Whole IP packets around the above.
Bytes TcpPacket(const Endpoint& from, const Endpoint& to, const TcpFields& fields, const Bytes& payload);
Bytes UdpPacket(const Endpoint& from, const Endpoint& to, const Bytes& payload);
Bytes IcmpEchoPacket(const Address& src, const Address& dst, bool is_reply, uint16_t id, uint16_t seq,
                     const Bytes& payload);

}  // namespace pktbuild

#include "pktbuild/packet.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pktbuild {
namespace {

void PadTo(Bytes& out, size_t multiple, uint8_t fill) {
  while (out.size() % multiple) out.push_back(fill);
}

size_t AddressSize(const Address& a) { return a.v6 ? 16 : 4; }

void PutAddress(Bytes& out, const Address& a) {
  out.insert(out.end(), a.bytes.begin(), a.bytes.begin() + AddressSize(a));
}

// Writes `checksum` into `packet` at `at` (network order).
void StoreChecksum(Bytes& packet, size_t at, uint16_t checksum) {
  packet[at] = static_cast<uint8_t>(checksum >> 8);
  packet[at + 1] = static_cast<uint8_t>(checksum);
}

}  // namespace

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

void PutU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void PutU32(Bytes& out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v >> 16));
  PutU16(out, static_cast<uint16_t>(v));
}

void PutU16Le(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32Le(Bytes& out, uint32_t v) {
  PutU16Le(out, static_cast<uint16_t>(v));
  PutU16Le(out, static_cast<uint16_t>(v >> 16));
}

uint16_t InternetChecksum(const uint8_t* data, size_t size, uint32_t sum) {
  uint64_t total = sum;
  size_t i = 0;
  for (; i + 1 < size; i += 2) total += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (i < size) total += static_cast<uint32_t>(data[i] << 8);  // odd byte, padded with zero
  while (total >> 16) total = (total & 0xFFFF) + (total >> 16);
  return static_cast<uint16_t>(~total);
}

Address Ip(std::string_view text) {
  std::string s(text);
  Address a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) return a;
  a.v6 = true;
  if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) return a;
  std::fprintf(stderr, "pktbuild: '%s' is not an IP address\n", s.c_str());
  std::abort();
}

MacAddress MacFor(const Address& ip) {
  size_t n = AddressSize(ip);
  return {0x02, 0x00, ip.bytes[n - 4], ip.bytes[n - 3], ip.bytes[n - 2], ip.bytes[n - 1]};
}

Bytes Ethernet(const MacAddress& dst, const MacAddress& src, uint16_t ether_type, const Bytes& payload,
               const std::vector<uint16_t>& vlan_ids) {
  Bytes out(dst.begin(), dst.end());
  out.insert(out.end(), src.begin(), src.end());
  for (uint16_t id : vlan_ids) {
    PutU16(out, kEtherVlan);
    PutU16(out, id & 0x0FFF);
  }
  PutU16(out, ether_type);
  Append(out, payload);
  return out;
}

Bytes LinuxCooked(uint16_t packet_type, const MacAddress& src, uint16_t ether_type, const Bytes& payload) {
  Bytes out;
  PutU16(out, packet_type);
  PutU16(out, 1);  // ARPHRD_ETHER
  PutU16(out, static_cast<uint16_t>(src.size()));
  out.insert(out.end(), src.begin(), src.end());
  out.push_back(0);  // address field is eight bytes
  out.push_back(0);
  PutU16(out, ether_type);
  Append(out, payload);
  return out;
}

Bytes Arp(bool is_reply, const MacAddress& sender_mac, const Address& sender_ip, const MacAddress& target_mac,
          const Address& target_ip) {
  Bytes out;
  PutU16(out, 1);  // Ethernet
  PutU16(out, kEtherIpv4);
  out.push_back(6);
  out.push_back(4);
  PutU16(out, is_reply ? 2 : 1);
  out.insert(out.end(), sender_mac.begin(), sender_mac.end());
  PutAddress(out, sender_ip);
  out.insert(out.end(), target_mac.begin(), target_mac.end());
  PutAddress(out, target_ip);
  return out;
}

Bytes Ipv4(const Address& src, const Address& dst, uint8_t protocol, const Bytes& payload,
           const Ipv4Fields& fields) {
  Bytes options = fields.options;
  PadTo(options, 4, 0);
  size_t header = 20 + options.size();
  Bytes out;
  out.push_back(static_cast<uint8_t>(0x40 | (header / 4)));
  out.push_back(fields.tos);
  PutU16(out, static_cast<uint16_t>(header + payload.size()));
  PutU16(out, fields.id);
  uint16_t frag = static_cast<uint16_t>((fields.fragment_offset / 8) & 0x1FFF);
  if (fields.dont_fragment) frag |= 0x4000;
  if (fields.more_fragments) frag |= 0x2000;
  PutU16(out, frag);
  out.push_back(fields.ttl);
  out.push_back(protocol);
  PutU16(out, 0);
  PutAddress(out, src);
  PutAddress(out, dst);
  Append(out, options);
  StoreChecksum(out, 10, InternetChecksum(out));
  Append(out, payload);
  return out;
}

Ipv6Extension HopByHop(const Bytes& options) {
  Bytes body{0};  // header extension length, set below
  Append(body, options);
  size_t pad = (8 - (body.size() + 1) % 8) % 8;
  if (pad == 1) {
    body.push_back(0);  // Pad1
  } else if (pad > 1) {
    body.push_back(1);  // PadN
    body.push_back(static_cast<uint8_t>(pad - 2));
    body.insert(body.end(), pad - 2, 0);
  }
  body[0] = static_cast<uint8_t>((body.size() + 1) / 8 - 1);
  return {kProtoHopByHop, body};
}

Ipv6Extension Fragment(uint16_t offset, bool more, uint32_t id) {
  Bytes body{0};  // reserved
  PutU16(body, static_cast<uint16_t>((offset & 0xFFF8) | (more ? 1 : 0)));
  PutU32(body, id);
  return {kProtoIpv6Fragment, body};
}

Bytes Ipv6(const Address& src, const Address& dst, uint8_t protocol, const Bytes& payload,
           const Ipv6Fields& fields) {
  Bytes chain;
  const auto& ext = fields.extensions;
  for (size_t i = 0; i < ext.size(); ++i) {
    chain.push_back(i + 1 < ext.size() ? ext[i + 1].type : protocol);
    Append(chain, ext[i].body);
  }
  Bytes out;
  PutU32(out, 6u << 28 | static_cast<uint32_t>(fields.traffic_class) << 20 | (fields.flow_label & 0xFFFFF));
  PutU16(out, static_cast<uint16_t>(chain.size() + payload.size()));
  out.push_back(ext.empty() ? protocol : ext[0].type);
  out.push_back(fields.hop_limit);
  PutAddress(out, src);
  PutAddress(out, dst);
  Append(out, chain);
  Append(out, payload);
  return out;
}

Bytes IpPacket(const Address& src, const Address& dst, uint8_t protocol, const Bytes& payload) {
  return src.v6 ? Ipv6(src, dst, protocol, payload) : Ipv4(src, dst, protocol, payload);
}

uint32_t PseudoHeaderSum(const Address& src, const Address& dst, uint8_t protocol, uint32_t length) {
  Bytes ph;
  PutAddress(ph, src);
  PutAddress(ph, dst);
  PutU32(ph, length);
  PutU32(ph, protocol);
  // The complement of a folded sum is a valid partial sum to continue from.
  return static_cast<uint16_t>(~InternetChecksum(ph));
}

Bytes TcpMss(uint16_t mss) {
  Bytes out{2, 4};
  PutU16(out, mss);
  return out;
}

Bytes TcpWindowScale(uint8_t shift) { return {1, 3, 3, shift}; }  // NOP first keeps it aligned

Bytes TcpSackPermitted() { return {1, 1, 4, 2}; }

Bytes Tcp(const Endpoint& from, const Endpoint& to, const TcpFields& fields, const Bytes& payload) {
  Bytes options = fields.options;
  PadTo(options, 4, 0);
  size_t header = 20 + options.size();
  Bytes out;
  PutU16(out, from.port);
  PutU16(out, to.port);
  PutU32(out, fields.seq);
  PutU32(out, fields.ack);
  out.push_back(static_cast<uint8_t>(header / 4 << 4));
  out.push_back(fields.flags);
  PutU16(out, fields.window);
  PutU16(out, 0);
  PutU16(out, fields.urgent);
  Append(out, options);
  Append(out, payload);
  auto length = static_cast<uint32_t>(out.size());
  StoreChecksum(out, 16, InternetChecksum(out, PseudoHeaderSum(from.ip, to.ip, kProtoTcp, length)));
  return out;
}

Bytes Udp(const Endpoint& from, const Endpoint& to, const Bytes& payload) {
  Bytes out;
  PutU16(out, from.port);
  PutU16(out, to.port);
  PutU16(out, static_cast<uint16_t>(8 + payload.size()));
  PutU16(out, 0);
  Append(out, payload);
  auto length = static_cast<uint32_t>(out.size());
  uint16_t sum = InternetChecksum(out, PseudoHeaderSum(from.ip, to.ip, kProtoUdp, length));
  StoreChecksum(out, 6, sum ? sum : 0xFFFF);  // zero means "no checksum" in UDP
  return out;
}

Bytes IcmpEcho(const Address& src, const Address& dst, bool is_reply, uint16_t id, uint16_t seq,
               const Bytes& payload) {
  Bytes out;
  if (src.v6) {
    out.push_back(is_reply ? 129 : 128);
  } else {
    out.push_back(is_reply ? 0 : 8);
  }
  out.push_back(0);
  PutU16(out, 0);
  PutU16(out, id);
  PutU16(out, seq);
  Append(out, payload);
  auto length = static_cast<uint32_t>(out.size());
  uint32_t pseudo = src.v6 ? PseudoHeaderSum(src, dst, kProtoIcmpv6, length) : 0;
  StoreChecksum(out, 2, InternetChecksum(out, pseudo));
  return out;
}

Bytes TcpPacket(const Endpoint& from, const Endpoint& to, const TcpFields& fields, const Bytes& payload) {
  return IpPacket(from.ip, to.ip, kProtoTcp, Tcp(from, to, fields, payload));
}

Bytes UdpPacket(const Endpoint& from, const Endpoint& to, const Bytes& payload) {
  return IpPacket(from.ip, to.ip, kProtoUdp, Udp(from, to, payload));
}

Bytes IcmpEchoPacket(const Address& src, const Address& dst, bool is_reply, uint16_t id, uint16_t seq,
                     const Bytes& payload) {
  return IpPacket(src, dst, src.v6 ? kProtoIcmpv6 : kProtoIcmp, IcmpEcho(src, dst, is_reply, id, seq, payload));
}

}  // namespace pktbuild

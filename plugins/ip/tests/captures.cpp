// Crafted captures of the ip plug-in's golden tests: argv[1] is the
// directory the .pcap files go to.
#include <string>

#include "pktbuild/capture.h"
#include "pktbuild/dns_wire.h"
#include "pktbuild/packet.h"

using namespace pktbuild;

namespace {

constexpr uint8_t kProtoIpInIp = 4;
constexpr uint8_t kProtoIpv6InIp = 41;
constexpr uint8_t kProtoGre = 47;
constexpr uint8_t kProtoEsp = 50;
constexpr uint16_t kTeredoPort = 3544;
constexpr uint16_t kGtpUserPort = 2152;
constexpr uint8_t kEspNextIpv4 = 4;
constexpr size_t kEspIcvSize = 12;

// IPv4 headers that do not hold together, between many host pairs: the
// frames end up grouped by their stack, whichever worker had them.
bool WriteBroken(const std::string& dir) {
  Capture cap;
  for (int i = 0; i < 24; ++i) {
    const Address src = Ip("10.9.0." + std::to_string(1 + i));
    const Address dst = Ip("192.0.2." + std::to_string(200 - 3 * i));
    Bytes packet = Ipv4(src, dst, kProtoUdp, Bytes(12, static_cast<uint8_t>(i)));
    if (i % 3 == 0) packet[0] = 0x44;                    // header length under 20 bytes
    if (i % 3 == 1) packet[0] = 0x65;                    // not version 4
    if (i % 3 == 2) packet[2] = 0xFF, packet[3] = 0xFF;  // total length past the frame
    cap.AddFrame(Ethernet(MacFor(dst), MacFor(src), kEtherIpv4, packet));
  }
  return cap.WritePcap(dir + "/broken.pcap");
}

// A DNS query for `name` between two inner hosts: what every tunnel below
// carries, so that each inner flow reads DNS once it is handed back.
Bytes InnerQuery(const char* client, const char* server, uint16_t client_port, const std::string& name) {
  return UdpPacket({Ip(client), client_port}, {Ip(server), 53}, Text(dnswire::QueryFor(0x4a4a, name)));
}

void AddIpv4(Capture& cap, const char* src, const char* dst, uint8_t protocol, const Bytes& payload) {
  cap.AddFrame(Ethernet(MacFor(Ip(dst)), MacFor(Ip(src)), kEtherIpv4, Ipv4(Ip(src), Ip(dst), protocol, payload)));
}

void AddUdp(Capture& cap, const Endpoint& from, const Endpoint& to, const Bytes& payload) {
  cap.AddFrame(Ethernet(MacFor(to.ip), MacFor(from.ip), kEtherIpv4, UdpPacket(from, to, payload)));
}

// Plain GRE (no optional fields) announcing `ether_type`.
Bytes Gre(uint16_t ether_type, const Bytes& inner) {
  Bytes out = {0x00, 0x00};
  PutU16(out, ether_type);
  Append(out, inner);
  return out;
}

// ESP with null encryption: SPI, sequence number, the inner packet, padding
// to a multiple of four, pad length, next header and an integrity value.
Bytes NullEsp(const Bytes& inner) {
  Bytes out;
  PutU32(out, 0x00001000);
  PutU32(out, 1);
  Append(out, inner);
  const size_t pad = (4 - (inner.size() + 2) % 4) % 4;
  for (size_t i = 0; i < pad; ++i) out.push_back(static_cast<uint8_t>(i + 1));
  out.push_back(static_cast<uint8_t>(pad));
  out.push_back(kEspNextIpv4);
  out.insert(out.end(), kEspIcvSize, 0xAA);
  return out;
}

// GTPv1-U T-PDU of tunnel endpoint `teid` carrying `inner`.
Bytes GtpTpdu(uint32_t teid, const Bytes& inner) {
  Bytes out = {0x30, 0xFF};
  PutU16(out, static_cast<uint16_t>(inner.size()));
  PutU32(out, teid);
  Append(out, inner);
  return out;
}

// One packet of every tunnel that hands its inner packet back to
// classification, then an encrypted ESP packet and GRE carrying PPP, whose
// payloads are never handed back.
bool WriteTunnels(const std::string& dir) {
  Capture cap;
  AddIpv4(cap, "10.4.0.1", "10.4.0.2", kProtoIpInIp, InnerQuery("192.168.4.1", "192.168.4.2", 5004, "ipip.example"));
  AddIpv4(cap, "10.41.0.1", "10.41.0.2", kProtoIpv6InIp,
          InnerQuery("2001:db8::41:1", "2001:db8::41:2", 5041, "sixinfour.example"));
  AddIpv4(cap, "10.47.0.1", "10.47.0.2", kProtoGre,
          Gre(kEtherIpv4, InnerQuery("192.168.47.1", "192.168.47.2", 5047, "gre.example")));
  AddIpv4(cap, "10.46.0.1", "10.46.0.2", kProtoGre,
          Gre(kEtherIpv6, InnerQuery("2001:db8::47:1", "2001:db8::47:2", 5046, "gresix.example")));
  cap.AddFrame(Ethernet(MacFor(Ip("2001:db8::4:2")), MacFor(Ip("2001:db8::4:1")), kEtherIpv6,
                        Ipv6(Ip("2001:db8::4:1"), Ip("2001:db8::4:2"), kProtoIpInIp,
                             InnerQuery("192.168.6.1", "192.168.6.2", 5006, "fourinsix.example"))));
  AddUdp(cap, {Ip("10.35.0.1"), 40000}, {Ip("10.35.0.2"), kTeredoPort},
         InnerQuery("2001:0:4136:e378::1", "2001:db8::3544:2", 5544, "teredo.example"));
  AddUdp(cap, {Ip("10.21.0.1"), kGtpUserPort}, {Ip("10.21.0.2"), kGtpUserPort},
         GtpTpdu(0x11223344, InnerQuery("192.168.21.1", "192.168.21.2", 5152, "gtp.example")));
  AddIpv4(cap, "10.50.0.1", "10.50.0.2", kProtoEsp,
          NullEsp(InnerQuery("192.168.50.1", "192.168.50.2", 5050, "esp.example")));
  Bytes encrypted;
  PutU32(encrypted, 0x00002000);
  PutU32(encrypted, 1);
  for (int i = 0; i < 64; ++i) encrypted.push_back(static_cast<uint8_t>(0x9E ^ (i * 37)));
  AddIpv4(cap, "10.51.0.1", "10.51.0.2", kProtoEsp, encrypted);
  constexpr uint16_t kPppProtocol = 0x880B;
  AddIpv4(cap, "10.48.0.1", "10.48.0.2", kProtoGre,
          Gre(kPppProtocol, InnerQuery("192.168.48.1", "192.168.48.2", 5048, "ppp.example")));
  return cap.WritePcap(dir + "/tunnels.pcap");
}

TcpFields Segment(uint8_t flags, uint32_t seq, uint32_t ack) {
  TcpFields fields;
  fields.seq = seq;
  fields.ack = ack;
  fields.flags = flags;
  return fields;
}

// `segment` (a transport header and its payload) in two IPv4 fragments, the
// first carrying `first_bytes` (a multiple of eight).
void AddIpv4Fragments(Capture& cap, const Address& src, const Address& dst, uint8_t protocol, const Bytes& segment,
                      size_t first_bytes, uint16_t id) {
  const Bytes head(segment.begin(), segment.begin() + static_cast<std::ptrdiff_t>(first_bytes));
  const Bytes tail(segment.begin() + static_cast<std::ptrdiff_t>(first_bytes), segment.end());
  Ipv4Fields first;
  first.id = id;
  first.more_fragments = true;
  Ipv4Fields last;
  last.id = id;
  last.fragment_offset = static_cast<uint16_t>(first_bytes);
  cap.AddFrame(Ethernet(MacFor(dst), MacFor(src), kEtherIpv4, Ipv4(src, dst, protocol, head, first)));
  cap.AddFrame(Ethernet(MacFor(dst), MacFor(src), kEtherIpv4, Ipv4(src, dst, protocol, tail, last)));
}

// The same in two IPv6 fragments.
void AddIpv6Fragments(Capture& cap, const Address& src, const Address& dst, uint8_t protocol, const Bytes& segment,
                      size_t first_bytes, uint32_t id) {
  const Bytes head(segment.begin(), segment.begin() + static_cast<std::ptrdiff_t>(first_bytes));
  const Bytes tail(segment.begin() + static_cast<std::ptrdiff_t>(first_bytes), segment.end());
  cap.AddFrame(Ethernet(MacFor(dst), MacFor(src), kEtherIpv6,
                        Ipv6(src, dst, protocol, head, {.extensions = {Fragment(0, true, id)}})));
  cap.AddFrame(Ethernet(
      MacFor(dst), MacFor(src), kEtherIpv6,
      Ipv6(src, dst, protocol, tail, {.extensions = {Fragment(static_cast<uint16_t>(first_bytes), false, id)}})));
}

// An HTTP request whose segment comes in two IPv4 fragments, and DNS queries
// in two fragments over IPv4 (one pair overlapping) and IPv6: without
// reassembly the fragments are only named after their protocol number; with
// it each datagram is classified once whole.
bool WriteFragments(const std::string& dir) {
  Capture cap;
  const Endpoint client{Ip("10.8.0.2"), 44001};
  const Endpoint server{Ip("192.0.2.88"), 80};
  auto frame = [&](const Endpoint& from, const Endpoint& to, uint8_t flags, uint32_t seq, uint32_t ack,
                   const std::string& data) {
    cap.AddFrame(Ethernet(MacFor(to.ip), MacFor(from.ip), kEtherIpv4,
                          TcpPacket(from, to, Segment(flags, seq, ack), Text(data))));
  };
  const std::string request = "GET /whole HTTP/1.1\r\nHost: www.example.com\r\n\r\n";
  const std::string answer = "HTTP/1.1 204 No Content\r\n\r\n";
  const uint32_t c0 = 1001;
  const uint32_t s0 = 70001;
  frame(client, server, kSyn, c0 - 1, 0, "");
  frame(server, client, kSyn | kAck, s0 - 1, c0, "");
  frame(client, server, kAck, c0, s0, "");
  constexpr size_t kFirstFragmentBytes = 32;
  AddIpv4Fragments(cap, client.ip, server.ip, kProtoTcp,
                   Tcp(client, server, Segment(kPsh | kAck, c0, s0), Text(request)), kFirstFragmentBytes, 0x0101);
  const uint32_t c1 = c0 + static_cast<uint32_t>(request.size());
  frame(server, client, kPsh | kAck, s0, c1, answer);
  const uint32_t s1 = s0 + static_cast<uint32_t>(answer.size());
  frame(client, server, kFin | kAck, c1, s1, "");
  frame(server, client, kFin | kAck, s1, c1 + 1, "");
  frame(client, server, kAck, c1 + 1, s1 + 1, "");

  const Endpoint resolver4{Ip("192.0.2.53"), 53};
  const Endpoint asker4{Ip("10.8.0.3"), 5300};
  AddIpv4Fragments(cap, asker4.ip, resolver4.ip, kProtoUdp,
                   Udp(asker4, resolver4, Text(dnswire::QueryFor(0x0202, "fragmented.example"))), 16, 0x0202);
  // Overlapping fragments: the tail comes first, then a head that reaches
  // 8 bytes into it with other bytes there.  Reassembly keeps the bytes
  // received first, the head being cut where the tail begins: the query
  // reads whole.
  const Endpoint asker_overlap{Ip("10.8.0.4"), 5304};
  const Bytes overlapped = Udp(asker_overlap, resolver4, Text(dnswire::QueryFor(0x0404, "overlapping.example")));
  constexpr size_t kTailStart = 24;
  Bytes head(overlapped.begin(), overlapped.begin() + static_cast<std::ptrdiff_t>(kTailStart + 8));
  for (size_t i = kTailStart; i < head.size(); ++i) head[i] = 'X';
  const Bytes tail(overlapped.begin() + static_cast<std::ptrdiff_t>(kTailStart), overlapped.end());
  Ipv4Fields head_fields;
  head_fields.id = 0x0404;
  head_fields.more_fragments = true;
  Ipv4Fields tail_fields;
  tail_fields.id = 0x0404;
  tail_fields.fragment_offset = static_cast<uint16_t>(kTailStart);
  cap.AddFrame(Ethernet(MacFor(resolver4.ip), MacFor(asker_overlap.ip), kEtherIpv4,
                        Ipv4(asker_overlap.ip, resolver4.ip, kProtoUdp, tail, tail_fields)));
  cap.AddFrame(Ethernet(MacFor(resolver4.ip), MacFor(asker_overlap.ip), kEtherIpv4,
                        Ipv4(asker_overlap.ip, resolver4.ip, kProtoUdp, head, head_fields)));
  const Endpoint resolver6{Ip("2001:db8::53"), 53};
  const Endpoint asker6{Ip("2001:db8::8:3"), 5306};
  AddIpv6Fragments(cap, asker6.ip, resolver6.ip, kProtoUdp,
                   Udp(asker6, resolver6, Text(dnswire::QueryFor(0x0606, "fragmented6.example"))), 16, 0x0606);
  return cap.WritePcap(dir + "/fragments.pcap");
}

// `segment`'s first `first_bytes` as an IPv4 or IPv6 fragment with more
// to come, or the rest as the last fragment.
void AddFragmentPart(Capture& cap, bool v6, const Address& src, const Address& dst, const Bytes& segment,
                     size_t first_bytes, uint16_t id, bool head) {
  const auto middle = segment.begin() + static_cast<std::ptrdiff_t>(first_bytes);
  const Bytes part = head ? Bytes(segment.begin(), middle) : Bytes(middle, segment.end());
  const uint16_t offset = head ? 0 : static_cast<uint16_t>(first_bytes);
  if (v6) {
    cap.AddFrame(Ethernet(MacFor(dst), MacFor(src), kEtherIpv6,
                          Ipv6(src, dst, kProtoUdp, part, {.extensions = {Fragment(offset, head, id)}})));
    return;
  }
  Ipv4Fields fields;
  fields.id = id;
  fields.more_fragments = head;
  fields.fragment_offset = offset;
  cap.AddFrame(Ethernet(MacFor(dst), MacFor(src), kEtherIpv4, Ipv4(src, dst, kProtoUdp, part, fields)));
}

// Reassembly queues past their 60 s: a DNS query's first fragment, 61 s
// later another host pair's fragment (which, on the same worker, ends the
// first queue), then the query's last fragment, which must not complete
// the query on whichever worker it lands: over IPv4 and IPv6.
bool WriteFragmentExpiry(const std::string& dir) {
  Capture cap;
  const struct {
    bool v6;
    const char* asker;
    const char* resolver;
    const char* other;
  } families[] = {{false, "10.8.1.3", "192.0.2.53", "10.8.1.9"}, {true, "2001:db8::9:3", "2001:db8::53", "2001:db8::9:9"}};
  for (const auto& f : families) {
    const Endpoint asker{Ip(f.asker), 5310};
    const Endpoint resolver{Ip(f.resolver), 53};
    const Endpoint other{Ip(f.other), 5311};
    const Bytes late = Udp(asker, resolver, Text(dnswire::QueryFor(0x0303, "late.example")));
    const Bytes unrelated = Udp(other, resolver, Text(dnswire::QueryFor(0x0404, "other.example")));
    AddFragmentPart(cap, f.v6, asker.ip, resolver.ip, late, 16, 0x0303, true);
    cap.Advance(61000000);
    AddFragmentPart(cap, f.v6, other.ip, resolver.ip, unrelated, 16, 0x0404, true);
    AddFragmentPart(cap, f.v6, asker.ip, resolver.ip, late, 16, 0x0303, false);
  }
  return cap.WritePcap(dir + "/fragexpiry.pcap");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = CaptureDirectory(argc, argv);
  if (dir.empty()) return 2;
  return WriteBroken(dir) && WriteTunnels(dir) && WriteFragments(dir) && WriteFragmentExpiry(dir) ? 0 : 1;
}

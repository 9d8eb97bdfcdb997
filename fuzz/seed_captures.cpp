// Writes, into the directory argv[1], one capture per plug-in whose traffic
// no golden capture holds (the IP-level and tunnel plug-ins, and those that
// name binds through another plug-in), for fuzz/seed_plugins.sh to cut into
// engine seeds:
//
//   fuzz_seed_captures DIR      # DIR/NAME.pcap for each of them
//
// The messages are the well-formed ones of the plug-ins' unit tests.
#include <cstdio>
#include <string>
#include <vector>

#include "pktbuild/capture.h"
#include "pktbuild/packet.h"
#include "pktbuild/tls_conversations.h"

namespace {

using namespace pktbuild;

constexpr uint8_t kProtoGre = 47;
constexpr uint8_t kProtoEsp = 50;
constexpr uint8_t kProtoAh = 51;
constexpr uint8_t kProtoIpv6InIp = 41;
constexpr uint8_t kProtoRouting = 43;
constexpr uint8_t kProtoDestOptions = 60;
constexpr uint8_t kProtoMobility = 135;
constexpr uint16_t kTeredoPort = 3544;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) Append(out, p);
  return out;
}

Bytes U8(uint8_t v) { return Bytes{v}; }
Bytes U16(uint16_t v) {
  Bytes b;
  PutU16(b, v);
  return b;
}
Bytes U32(uint32_t v) {
  Bytes b;
  PutU32(b, v);
  return b;
}
Bytes Le16(uint16_t v) {
  Bytes b;
  PutU16Le(b, v);
  return b;
}
Bytes Le32(uint32_t v) {
  Bytes b;
  PutU32Le(b, v);
  return b;
}
Bytes Zeros(size_t n) { return Bytes(n, 0); }

// --- DCE/RPC binds (the ad and exchange interfaces, through epmap) -------

// "12345778-1234-abcd-ef00-0123456789ab" in the wire's little-endian form.
Bytes Uuid(const std::string& text) {
  Bytes raw;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == '-') {
      ++i;
      continue;
    }
    raw.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  raw.resize(16, 0);
  return Bytes{raw[3], raw[2], raw[1], raw[0], raw[5], raw[4], raw[7], raw[6], raw[8], raw[9], raw[10],
               raw[11], raw[12], raw[13], raw[14], raw[15]};
}

Bytes RpcBind(uint32_t call_id, const std::string& uuid, uint16_t version) {
  const Bytes ndr = Concat({Uuid("8a885d04-1ceb-11c9-9fe8-08002b104860"), Le32(2)});
  const Bytes context = Concat({Le16(0), U8(1), U8(0), Uuid(uuid), Le16(version), Le16(0), ndr});
  const Bytes body = Concat({Le16(4280), Le16(4280), Le32(0), U8(1), Zeros(3), context});
  return Concat({U8(5), U8(0), U8(11), U8(3), Bytes{0x10, 0, 0, 0}, Le16(static_cast<uint16_t>(16 + body.size())),
                 Le16(0), Le32(call_id), body});
}

// One connection to the endpoint mapper's port per bind.
void DirectoryBinds(Capture& cap, const std::vector<std::pair<const char*, uint16_t>>& binds) {
  uint16_t port = 49200;
  uint32_t call = 1;
  for (auto& [uuid, version] : binds) {
    TcpConversation(cap, {Ip("10.7.0.20"), port++}, {Ip("10.7.0.2"), 135})
        .Handshake()
        .ClientSends(RpcBind(call++, uuid, version))
        .ServerAcks()
        .Close();
  }
}

void Ad(Capture& cap) {
  DirectoryBinds(cap,
                 {{"12345778-1234-abcd-ef00-0123456789ab", 0},
                  {"12345778-1234-abcd-ef00-0123456789ac", 1},
                  {"12345678-1234-abcd-ef00-01234567cffb", 1},
                  {"e3514235-4b06-11d1-ab04-00c04fc2dcd2", 4},
                  {"f5cc5a18-4264-101a-8c59-08002b2f8426", 56}});
}

void Exchange(Capture& cap) {
  DirectoryBinds(cap,
                 {{"a4f1db00-ca47-1067-b31f-00dd010662da", 0},
                  {"a4f1db00-ca47-1067-b31e-00dd010662da", 3},
                  {"9e8ee830-4459-11ce-979b-00aa005ffebe", 2},
                  {"0e4a0156-dd5d-11d2-8c2f-00c04fb6bcde", 1}});
  zorv::tls::test::ServerNameHandshake(cap, 50100, "52.97.0.1", "outlook.office365.com");
  zorv::tls::test::ServerNameHandshake(cap, 50101, "52.97.0.2", "autodiscover-s.outlook.com");
}

// --- tunnels ---------------------------------------------------------------

Bytes Echo(const Address& a, const Address& b, uint16_t seq) {
  return IcmpEchoPacket(a, b, false, 0x77, seq, Text("abcdefgh"));
}

Bytes Gre(uint16_t flags, uint16_t type, const std::vector<uint32_t>& words, const Bytes& payload) {
  Bytes b = Concat({U16(flags), U16(type)});
  for (uint32_t w : words) Append(b, U32(w));
  Append(b, payload);
  return b;
}

void GreCapture(Capture& cap) {
  const Address a = Ip("10.0.0.1"), b = Ip("192.0.2.9");
  const Address in_a = Ip("172.16.0.1"), in_b = Ip("172.16.0.2");
  // Plain GRE with IPv4 inside, with a key, and with a checksum.
  cap.AddIp(IpPacket(a, b, kProtoGre, Gre(0, 0x0800, {}, Echo(in_a, in_b, 1))));
  cap.AddIp(IpPacket(b, a, kProtoGre, Gre(0x2000, 0x0800, {0x1234}, Echo(in_b, in_a, 1))));
  cap.AddIp(IpPacket(a, b, kProtoGre, Gre(0x8000, 0x0800, {0}, UdpPacket({in_a, 5000}, {in_b, 53}, Zeros(12)))));
  // IPv6 inside, and transparent Ethernet bridging.
  cap.AddIp(IpPacket(a, b, kProtoGre, Gre(0, 0x86DD, {}, Echo(Ip("fd00::1"), Ip("fd00::2"), 2))));
  const Bytes inner_eth = Ethernet(MacFor(in_b), MacFor(in_a), kEtherIpv4, Echo(in_a, in_b, 3));
  cap.AddIp(IpPacket(a, b, kProtoGre, Gre(0, 0x6558, {}, inner_eth)));
  // Source routing: the checksum word, one entry of 4 address bytes
  // (family 0x0800, offset 0, length 4) and the empty entry that ends the list.
  cap.AddIp(IpPacket(a, b, kProtoGre,
                     Gre(0x4000, 0x0800, {0, 0x08000004, 0xC0000201, 0x00000000}, Echo(in_a, in_b, 4))));
}

Bytes Ppp(uint16_t protocol, const Bytes& body) { return Concat({Bytes{0xFF, 0x03}, U16(protocol), body}); }

void Pptp(Capture& cap) {
  const Address client = Ip("10.9.0.5"), server = Ip("198.51.100.7");
  // Start-Control-Connection-Request and its reply on 1723.
  auto control = [](uint16_t type, const Bytes& body) {
    return Concat({U16(static_cast<uint16_t>(12 + body.size())), U16(1), U32(0x1A2B3C4D), U16(type), U16(0), body});
  };
  const Bytes host = Concat({Text("client"), Zeros(64 - 6)});
  const Bytes vendor = Concat({Text("murb"), Zeros(64 - 4)});
  const Bytes start = control(1, Concat({U16(0x0100), U16(0), U32(1), U32(1), U16(1), U16(0), host, vendor}));
  const Bytes reply = control(2, Concat({U16(0x0100), U8(1), U8(0), U32(1), U32(1), U16(1), U16(0), host, vendor}));
  const Bytes call = control(7, Concat({U16(7), U16(1), U32(300), U32(100000000), U32(3), U32(3), U16(1500),
                                        U16(64), U16(0), U16(0), Zeros(64), Zeros(64)}));
  TcpConversation(cap, {client, 49300}, {server, 1723})
      .Handshake()
      .ClientSends(start)
      .ServerSends(reply)
      .ClientSends(call)
      .ServerAcks()
      .Close();
  // Enhanced GRE carrying PPP: LCP, then IPv4.
  // LCP Configure-Request with a magic number.
  const Bytes lcp = Ppp(0xC021, Concat({U8(1), U8(1), U16(10), U8(5), U8(6), U32(0x01020304)}));
  cap.AddIp(IpPacket(client, server, kProtoGre,
                     Gre(0x3001, 0x880B, {(uint32_t{static_cast<uint16_t>(lcp.size())} << 16) | 7, 1}, lcp)));
  const Bytes ip = Ppp(0x0021, Echo(Ip("192.168.100.2"), Ip("192.168.100.1"), 4));
  cap.AddIp(IpPacket(server, client, kProtoGre,
                     Gre(0x3001, 0x880B, {(uint32_t{static_cast<uint16_t>(ip.size())} << 16) | 9, 1}, ip)));
}

Bytes GtpV1(uint8_t type, uint32_t teid, const Bytes& body) {
  return Concat({U8(0x30), U8(type), U16(static_cast<uint16_t>(body.size())), U32(teid), body});
}

void Gtp(Capture& cap) {
  const Address sgsn = Ip("10.20.0.1"), ggsn = Ip("10.20.0.2");
  // User plane: a T-PDU with IPv4 inside; an echo request and response.
  UdpExchange(cap, {sgsn, 2152}, {ggsn, 2152})
      .ClientSends(GtpV1(0xFF, 0x1001, Echo(Ip("100.64.0.9"), Ip("203.0.113.5"), 5)))
      .ServerSends(GtpV1(0xFF, 0x2002, Echo(Ip("203.0.113.5"), Ip("100.64.0.9"), 5)));
  // Control plane, version 1: echo with a sequence number, Create PDP
  // Context with an IMSI and a recovery element.
  const Bytes seq = Concat({U16(7), U8(0), U8(0)});
  UdpExchange(cap, {sgsn, 2123}, {ggsn, 2123})
      .ClientSends(Concat({U8(0x32), U8(1), U16(4), U32(0), seq}))
      .ServerSends(Concat({U8(0x32), U8(2), U16(6), U32(0), seq, U8(14), U8(3)}))
      .ClientSends(Concat({U8(0x32), U8(16), U16(14), U32(0), seq, U8(2), Bytes{0x21, 0x43, 0x65, 0x87, 0x09, 0x21,
                                                                                   0x43, 0xF5}, U8(14), U8(1)}));
  // Version 2: echo request with a recovery element.
  UdpExchange(cap, {sgsn, 2124}, {ggsn, 2123})
      .ClientSends(Concat({U8(0x40), U8(1), U16(9), Bytes{0, 0, 9, 0}, U8(3), U16(1), U8(0), U8(5)}));
  // GTP' on 3386: echo request.
  UdpExchange(cap, {sgsn, 3386}, {ggsn, 3386}).ClientSends(Concat({U8(0x2E), U8(1), U16(0), U16(1)}));
}

void Icmp(Capture& cap) {
  const Address a = Ip("10.1.1.1"), b = Ip("10.1.1.2");
  cap.AddIp(IcmpEchoPacket(a, b, false, 1, 1, Text("ping")));
  cap.AddIp(IcmpEchoPacket(b, a, true, 1, 1, Text("ping")));
  // Destination unreachable (port) and time exceeded quoting a UDP packet,
  // a timestamp request, a redirect.
  const Bytes quoted = UdpPacket({a, 40000}, {b, 33434}, Zeros(8));
  auto icmp = [](uint8_t type, uint8_t code, const Bytes& rest) {
    Bytes m = Concat({U8(type), U8(code), U16(0), rest});
    const uint16_t sum = InternetChecksum(m);
    m[2] = static_cast<uint8_t>(sum >> 8);
    m[3] = static_cast<uint8_t>(sum);
    return m;
  };
  cap.AddIp(IpPacket(b, a, kProtoIcmp, icmp(3, 3, Concat({U32(0), Bytes(quoted.begin(), quoted.begin() + 28)}))));
  cap.AddIp(IpPacket(b, a, kProtoIcmp, icmp(11, 0, Concat({U32(0), Bytes(quoted.begin(), quoted.begin() + 28)}))));
  cap.AddIp(IpPacket(a, b, kProtoIcmp, icmp(13, 0, Concat({U16(9), U16(1), Zeros(12)}))));
  cap.AddIp(IpPacket(b, a, kProtoIcmp, icmp(5, 1, Concat({Bytes{10, 1, 1, 254}, Bytes(quoted.begin(), quoted.begin() + 28)}))));
  // ICMPv6 echo both ways.
  cap.AddIp(IcmpEchoPacket(Ip("fd00::a"), Ip("fd00::b"), false, 2, 1, Text("ping6")));
  cap.AddIp(IcmpEchoPacket(Ip("fd00::b"), Ip("fd00::a"), true, 2, 1, Text("ping6")));
}

void Ipsec(Capture& cap) {
  const Address a = Ip("10.30.0.1"), b = Ip("10.30.0.2");
  // ESP with null encryption around an IPv4 packet: SPI, sequence, inner
  // packet, padding, pad length, next header 4 (IPv4), a 12-byte ICV.
  const Bytes inner = Echo(Ip("192.168.7.1"), Ip("192.168.7.2"), 6);
  for (uint32_t seq = 1; seq <= 2; ++seq)
    cap.AddIp(IpPacket(a, b, kProtoEsp, Concat({U32(0x1000), U32(seq), inner, Bytes{1, 2}, U8(2), U8(4), Zeros(12)})));
  cap.AddIp(IpPacket(b, a, kProtoEsp, Concat({U32(0x2000), U32(1), Zeros(48)})));
  cap.AddIp(IpPacket(Ip("fd00::30:1"), Ip("fd00::30:2"), kProtoEsp, Concat({U32(0x3000), U32(1), Zeros(48)})));
  // AH in front of ICMP.
  cap.AddIp(IpPacket(a, b, kProtoAh, Concat({U8(kProtoIcmp), U8(4), U16(0), U32(0x4000), U32(1), Zeros(12),
                                             Bytes{8, 0, 0xF7, 0xFF, 0, 0, 0, 0}})));
  // IKEv2 SA_INIT on 500 and, behind the zero non-ESP marker, on 4500; ESP
  // in UDP on 4500.
  const Bytes ike = Concat({U32(0x11223344), U32(0x55667788), Zeros(8), U8(33), U8(0x20), U8(34), U8(0x08), U32(0),
                            U32(28 + 8), U8(0), U8(0), U16(8), U32(0)});
  UdpExchange(cap, {a, 500}, {b, 500}).ClientSends(ike).ServerSends(ike);
  UdpExchange(cap, {a, 4500}, {b, 4500})
      .ClientSends(Concat({U32(0), ike}))
      .ClientSends(Concat({U32(0x5000), U32(1), Zeros(40)}))
      .ServerSends(Bytes{0xFF});
}

void NonIp(Capture& cap) {
  const MacAddress a = MacFor(Ip("10.40.0.1")), b = MacFor(Ip("10.40.0.2"));
  cap.AddFrame(Ethernet(b, a, kEtherArp, Arp(false, a, Ip("10.40.0.1"), MacAddress{}, Ip("10.40.0.2"))));
  cap.AddFrame(Ethernet(a, b, kEtherArp, Arp(true, b, Ip("10.40.0.2"), a, Ip("10.40.0.1"))));
  // PPPoE discovery (PADI) and a session frame with LCP; MPLS around IPv4;
  // and one frame of each other type the plug-in names.
  cap.AddFrame(Ethernet(b, a, 0x8863, Concat({U8(0x11), U8(0x09), U16(0), U16(4), U16(0x0101), U16(0)})));
  const Bytes lcp = Concat({U16(0xC021), U8(1), U8(1), U16(4)});
  cap.AddFrame(Ethernet(b, a, 0x8864, Concat({U8(0x11), U8(0), U16(0x0011), U16(static_cast<uint16_t>(lcp.size())), lcp})));
  cap.AddFrame(Ethernet(b, a, 0x8847, Concat({U32(0x00010140), Echo(Ip("10.41.0.1"), Ip("10.41.0.2"), 7)})));
  for (uint16_t type : {0x0805, 0x8035, 0x809B, 0x80F3, 0x8137, 0x8809, 0x883E, 0x8848, 0x884C, 0x8884})
    cap.AddFrame(Ethernet(b, a, type, Zeros(46)));
}

void Routing(Capture& cap) {
  // BGP-4: OPEN both ways, then KEEPALIVEs.
  auto bgp = [](uint8_t type, const Bytes& body) {
    return Concat({Bytes(16, 0xFF), U16(static_cast<uint16_t>(19 + body.size())), U8(type), body});
  };
  const Bytes open = bgp(1, Concat({U8(4), U16(64512), U16(180), U32(0x0A320001), U8(0)}));
  TcpConversation(cap, {Ip("10.50.0.1"), 49500}, {Ip("10.50.0.2"), 179})
      .Handshake()
      .ClientSends(open)
      .ServerSends(bgp(1, Concat({U8(4), U16(64513), U16(180), U32(0x0A320002), U8(0)})))
      .ClientSends(bgp(4, {}))
      .ServerSends(bgp(4, {}))
      .Close();
}

void Ipv6Capture(Capture& cap) {
  const Address a = Ip("2001:db8::1"), b = Ip("2001:db8::2");
  auto v6 = [&](uint8_t protocol, const Bytes& payload, std::vector<Ipv6Extension> extensions) {
    Ipv6Fields f;
    f.extensions = std::move(extensions);
    return Ipv6(a, b, protocol, payload, f);
  };
  // Extension headers in front of UDP: hop-by-hop then AH, AH then
  // destination options, routing, mobility.
  const Ipv6Extension hop_by_hop{kProtoHopByHop, {0, 1, 4, 0, 0, 0, 0}};
  Bytes ah(23, 0x11);
  ah[0] = 4;
  Bytes dest(15, 0);
  dest[0] = 1;
  dest[1] = 1;
  dest[2] = 12;
  const Bytes datagram = Udp({a, 40000}, {b, 5353}, Bytes(8, 3));
  cap.AddIp(v6(kProtoUdp, datagram, {hop_by_hop, {kProtoAh, ah}}));
  cap.AddIp(v6(kProtoUdp, datagram, {{kProtoAh, ah}, {kProtoDestOptions, dest}}));
  cap.AddIp(v6(kProtoUdp, datagram, {{kProtoRouting, Bytes(7, 0)}}));
  cap.AddIp(v6(kProtoUdp, datagram, {{kProtoMobility, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}));
  // One datagram in two fragments (reassembled with ipv6.defrag), then a
  // duplicate and an overlapping one of another.
  const Bytes whole = Udp({a, 40001}, {b, 5353}, Bytes(24, 4));
  cap.AddIp(v6(kProtoUdp, Bytes(whole.begin(), whole.begin() + 16), {Fragment(0, true, 5)}));
  cap.AddIp(v6(kProtoUdp, Bytes(whole.begin() + 16, whole.end()), {Fragment(16, false, 5)}));
  cap.AddIp(v6(kProtoUdp, Bytes(16, 1), {Fragment(0, true, 6)}));
  cap.AddIp(v6(kProtoUdp, Bytes(16, 1), {Fragment(0, true, 6)}));
  cap.AddIp(v6(kProtoUdp, Bytes(16, 2), {Fragment(8, false, 6)}));
  // IPv6 in IPv6, IPv6 in IPv4, and Teredo behind an origin indication.
  const Bytes inner = UdpPacket({Ip("2001:db8:1::1"), 40002}, {Ip("2001:db8:1::2"), 5353}, Bytes(8, 6));
  cap.AddIp(IpPacket(a, b, kProtoIpv6InIp, inner));
  cap.AddIp(IpPacket(Ip("10.60.0.1"), Ip("10.60.0.2"), kProtoIpv6InIp, inner));
  UdpExchange(cap, {Ip("10.60.0.1"), kTeredoPort}, {Ip("10.60.0.2"), kTeredoPort})
      .ClientSends(Concat({Bytes{0, 0, 0x12, 0x34, 1, 2, 3, 4}, inner}))
      .ServerSends(inner);
}

// IPv4 fragments (reassembled with ip.defrag): a datagram in order, one
// whose second fragment starts inside the first, one whose first reaches
// into a queued later one, and one covered whole by a duplicate.
void Ipv4Fragments(Capture& cap) {
  const Address a = Ip("10.70.0.1");
  const Address b = Ip("10.70.0.2");
  const Bytes whole = Udp({a, 40010}, {b, 5353}, Bytes(40, 7));
  const auto piece = [&](uint16_t id, size_t from, size_t to, bool more) {
    Ipv4Fields f;
    f.id = id;
    f.more_fragments = more;
    f.fragment_offset = static_cast<uint16_t>(from);
    return Ipv4(a, b, kProtoUdp, Bytes(whole.begin() + from, whole.begin() + to), f);
  };
  cap.AddIp(piece(1, 0, 24, true));
  cap.AddIp(piece(1, 24, whole.size(), false));
  cap.AddIp(piece(2, 0, 24, true));
  cap.AddIp(piece(2, 16, whole.size(), false));
  cap.AddIp(piece(3, 24, whole.size(), false));
  cap.AddIp(piece(3, 0, 32, true));
  cap.AddIp(piece(4, 0, 16, true));
  cap.AddIp(piece(4, 0, 16, true));
  cap.AddIp(piece(4, 8, 16, true));
  cap.AddIp(piece(4, 16, whole.size(), false));
}

struct SeedCapture {
  const char* name;
  void (*build)(Capture&);
};
const SeedCapture kCaptures[] = {
    {"ad", &Ad},     {"exchange", &Exchange}, {"gre", &GreCapture}, {"pptp", &Pptp},       {"gtp", &Gtp},
    {"icmp", &Icmp}, {"ipsec", &Ipsec},       {"nonip", &NonIp},    {"routing", &Routing},
    {"ipv6", &Ipv6Capture}, {"ipv4frag", &Ipv4Fragments},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  for (const SeedCapture& c : kCaptures) {
    Capture cap;
    c.build(cap);
    const std::string path = std::string(argv[1]) + "/" + c.name + ".pcap";
    if (!cap.WritePcap(path)) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}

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
    if (i % 3 == 0) packet[0] = 0x44;                   // header length under 20 bytes
    if (i % 3 == 1) packet[0] = 0x65;                   // not version 4
    if (i % 3 == 2) packet[2] = 0xFF, packet[3] = 0xFF; // total length past the frame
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

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = CaptureDirectory(argc, argv);
  if (dir.empty()) return 2;
  return WriteBroken(dir) && WriteTunnels(dir) ? 0 : 1;
}

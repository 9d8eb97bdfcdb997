// Crafted captures of the softether golden test: the service's sites over
// HTTP and TLS; the NAT-traversal exchange on UDP 5004 (a PACK request
// naming a VPN server and its host name, the server's PACK reply, and the
// keep-alive answered "IP=...,PORT=..."); a DNS answer for a dynamic-DNS
// name of a VPN server.  Later, from another host (another worker), the
// learnt servers' IPsec and UDP traffic, an echo exchange with the server
// and a TLS connection to the learnt host name read SOFTETHR; 40 s after
// the last use the same traffic reads nothing more.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/dns_wire.h"
#include "pktbuild/softether_pack.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/worker_filler.h"

namespace {

namespace pb = pktbuild;
namespace pw = packwire;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.50.0.2");
const pb::Address kOtherClient = pb::Ip("10.50.0.99");
const pb::Address kSite = pb::Ip("203.0.113.60");
const pb::Address kNatServer = pb::Ip("198.51.100.5");
const pb::Address kVpnServer = pb::Ip("198.51.100.20");
const pb::Address kRelay = pb::Ip("203.0.113.30");
const pb::Address kDdnsServer = pb::Ip("198.51.100.40");
const pb::Address kResolver = pb::Ip("10.50.0.53");
constexpr uint16_t kNat = 5004;
constexpr uint16_t kRelayPort = 40001;
constexpr const char* kVpnName = "vpn1.example.net";
constexpr uint16_t kFirstRound = 52000;

void Get(pb::Capture& cap, uint16_t port, const std::string& host) {
  pb::TcpConversation(cap, {kClient, port}, {kSite, 80})
      .Handshake()
      .ClientSends(pb::Text("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
      .Close();
}

// 64 different bytes: an encrypted-looking datagram.
std::string Scrambled() {
  std::string s;
  for (int i = 0; i < 64; ++i) s.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
  return s;
}

// What a learnt server's traffic looks like from a host of its own:
// IKE, IKE over NAT, an echo, a TLS connection to the learnt name, and
// an encrypted datagram to the relay endpoint of the reply.
void LaterTraffic(pb::Capture& cap, uint16_t base) {
  // Echoes of one address pair are one ICMP connection: only the first
  // round asks.
  pb::UdpExchange(cap, {kOtherClient, base}, {kVpnServer, 500}).ClientSends(pb::Text(std::string(40, '\x01')));
  pb::UdpExchange(cap, {kOtherClient, static_cast<uint16_t>(base + 1)}, {kVpnServer, 4500})
      .ClientSends(pb::Text(std::string(40, '\x02')));
  if (base == kFirstRound) {
    cap.AddIp(pb::IcmpEchoPacket(kOtherClient, kVpnServer, false, base, 1, pb::Text("ping")));
    cap.AddIp(pb::IcmpEchoPacket(kVpnServer, kOtherClient, true, base, 1, pb::Text("ping")));
  }
  t::CaptureTlsHandshake(cap, {kOtherClient, static_cast<uint16_t>(base + 2)}, {kVpnServer, 443}, kVpnName);
  pb::UdpExchange(cap, {kOtherClient, static_cast<uint16_t>(base + 3)}, {kRelay, kRelayPort})
      .ClientSends(pb::Text(Scrambled()));
  pb::UdpExchange(cap, {kOtherClient, static_cast<uint16_t>(base + 4)}, {kDdnsServer, 4500})
      .ClientSends(pb::Text(std::string(40, '\x03')));
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "softether", [](pb::Capture& cap) {
    Get(cap, 50001, "www.softether.org");
    Get(cap, 50002, "x0.x0.dev.open.servers.ddns.softether-network.net");
    Get(cap, 50003, "softether.org.example.com");
    t::CaptureTlsHandshake(cap, {kClient, 50004}, {kSite, 443}, "www.vpngate.net");

    // The NAT-traversal exchange: request and reply, then a keep-alive
    // and the plain answer on another client port.
    pb::UdpExchange(cap, {kClient, 51381}, {kNatServer, kNat})
        .ClientSends(pb::Text(pw::Message({pw::Str("opcode", "nat_t_connect_request"),
                                           pw::Str("target_hostname", kVpnName),
                                           pw::Str("dest_ip", "198.51.100.20"), pw::Int("nat_traversal_version", 1)})))
        .ServerSends(pb::Text(pw::Message({pw::Int("ok", 1), pw::Str("result_ip", "203.0.113.30"),
                                           pw::Int("result_port", kRelayPort)})));
    pb::UdpExchange(cap, {kClient, 51390}, {kNatServer, kNat})
        .ClientSends(pb::Text("B"))
        .ServerSends(pb::Text("IP=192.0.2.77,PORT=51390"));
    // A datagram of another shape on the same port is not SoftEther's.
    pb::UdpExchange(cap, {kClient, 51391}, {kNatServer, kNat}).ClientSends(pb::Text("hello there"));
    // A dynamic-DNS name of a VPN server.
    pb::UdpExchange(cap, {kClient, 53001}, {kResolver, 53})
        .ClientSends(pb::Text(dnswire::QueryFor(0x5301, "myvpn.softether.net")))
        .ServerSends(pb::Text(dnswire::ResponseFor(
            0x5301, "myvpn.softether.net", {dnswire::Record(dnswire::Pointer(12), dnswire::kA, dnswire::V4(198, 51, 100, 40))})));

    pb::FillWorkerQueue(cap, {kClient, 9100}, {kNatServer, 9100});
    pb::FillWorkerQueue(cap, {kClient, 9101}, {kResolver, 9101});
    pb::FillWorkerQueue(cap, {kOtherClient, 9105}, {kClient, 9105}, pb::kLaterWorkerFiller);
    pb::FillWorkerQueue(cap, {kOtherClient, 9102}, {kVpnServer, 9102}, pb::kLaterWorkerFiller);
    pb::FillWorkerQueue(cap, {kOtherClient, 9103}, {kRelay, 9103}, pb::kLaterWorkerFiller);
    pb::FillWorkerQueue(cap, {kOtherClient, 9104}, {kDdnsServer, 9104}, pb::kLaterWorkerFiller);
    cap.Advance(1000000);
    LaterTraffic(cap, kFirstRound);
    // The client endpoint that the plain answer named.
    pb::UdpExchange(cap, {kOtherClient, 52100}, {kClient, 51390}).ClientSends(pb::Text("data"));

    // Past the learnt UDP rules' lifetime: the TLS name rule has none.
    cap.Advance(40000000);
    LaterTraffic(cap, 53000);
  });
}

// Captures of the roads by which what one packet teaches reaches later
// packets (tests/threads_agree_roads.py runs them with one worker and with
// 2, 4 and 8 in capture order, which must agree).  Each road has many
// client hosts, so that its later packets fall on several workers, and no
// filler: capture order alone must carry what was learnt.
//   gre_learnt   a DNS answer teaches a VPN server; GRE packets of many
//                hosts to it (outside any connection), and 301 s on, when
//                its registration has expired, more of them.
//   gre_learnt_later  the same answer, 2,000 datagrams of the answer's
//                host pair (so on its worker), then GRE packets of 200
//                hosts to the server: out of capture order too, what a
//                worker learnt that far back has reached the others.
//   icmp_learnt  NAT-traversal requests teach VPN servers; an echo
//                exchange of a host of its own with each, and 40 s after,
//                when the servers have gone idle, more of them.  (The
//                echo state is one per server and worker, so each server
//                has one client: docs/bounded-tables.md.)
//   renewal      a status page teaches three servers (renewed on use, 400 s);
//                one is used at 300 s, so the sessions at 600 s to it are
//                named and those to the others are not, nor any at 1,200 s.
//   keepalive    a redirect teaches a Host rule (renewed on use, 30 s); it
//                is used at 20 s; at 40 s, past its first lifetime, the
//                hosts of open connections send requests of other hosts
//                (their store looks up and sweeps), and at 45 s each of them
//                asks for the learnt host on a connection of its own.
//   bound        NAT-traversal requests name more VPN host names than the
//                table of learnt TLS names holds: the first ones are
//                forgotten, the last ones named.
//   fragments    the learnt servers of the roads above, reached by packets
//                in two fragments each (run with reassembly on).
#include <string>
#include <vector>

#include "pktbuild/capture_main.h"
#include "pktbuild/learnt_server_captures.h"
#include "pktbuild/openvpn_wire.h"
#include "pktbuild/softether_pack.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace ct = capturetest;
namespace ov = zorv::openvpn::test;
namespace pw = packwire;

constexpr uint64_t kSecond = 1000000;

const pb::Address kResolver = pb::Ip("10.90.0.53");
const pb::Address kLearner = pb::Ip("10.90.0.2");
const pb::Address kUsaipServer = pb::Ip("198.51.100.81");
const pb::Address kOtherServer = pb::Ip("198.51.100.82");
const pb::Address kNatServer = pb::Ip("198.51.100.5");
const pb::Address kKissSite = pb::Ip("203.0.113.40");

// The n-th client host of a road (n from 1 to 250).
pb::Address Client(int road, int n) {
  return pb::Ip(("10." + std::to_string(100 + road) + ".0." + std::to_string(n)).c_str());
}

pb::Bytes B(const std::string& s) { return pb::Bytes(s.begin(), s.end()); }

void UsaipAnswer(pb::Capture& cap) {
  ct::DnsAnswer(cap, {kLearner, 53001}, kResolver, 0x1091, "us1.usaip.eu",
                {dnswire::V4(198, 51, 100, 81)});
}

// A NAT-traversal request naming `host` at the VPN server `server`, and
// its reply.
void NatRequest(pb::Capture& cap, uint16_t port, const std::string& host,
                const std::string& server = "198.51.100.20") {
  pb::UdpExchange(cap, {kLearner, port}, {kNatServer, 5004})
      .ClientSends(pb::Text(pw::Message({pw::Str("opcode", "nat_t_connect_request"), pw::Str("target_hostname", host),
                                         pw::Str("dest_ip", server), pw::Int("nat_traversal_version", 1)})))
      .ServerSends(pb::Text(pw::Message({pw::Int("ok", 1), pw::Str("result_ip", "203.0.113.30"),
                                         pw::Int("result_port", 40001)})));
}

void Echo(pb::Capture& cap, const pb::Address& client, const pb::Address& server, uint16_t id) {
  cap.AddIp(pb::IcmpEchoPacket(client, server, false, id, 1, pb::Text("ping")));
  cap.AddIp(pb::IcmpEchoPacket(server, client, true, id, 1, pb::Text("ping")));
}

// The securitykiss status page, listing `servers` on UDP 5000.
void StatusPage(pb::Capture& cap, const std::vector<std::string>& servers) {
  std::string page = "<!-- SecurityKISS OK -->\n<html><body><p>You are connected.</p>\n<!-- client -->\n";
  for (const std::string& s : servers) page += "<!-- remote " + s + " 5000 UDP -->\n";
  page += "<!-- resolv-retry infinite -->\n</body></html>\n";
  pb::TcpConversation(cap, {kLearner, 50002}, {kKissSite, 80})
      .Handshake()
      .ClientSends(pb::Text("GET /status.php HTTP/1.1\r\nHost: www.securitykiss.com\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                            std::to_string(page.size()) + "\r\n\r\n" + page))
      .ClientAcks()
      .Close();
}

void OpenvpnSession(pb::Capture& cap, const pb::Endpoint& client, const pb::Address& server) {
  pb::UdpExchange(cap, client, {server, 5000})
      .ClientSends(B(ov::Opener(0x0102030405060708ull)))
      .ServerSends(B(ov::Answer(0x1112131415161718ull, 0x0102030405060708ull)))
      .ClientSends(B(ov::Data(std::string(80, '\x5c'))));
}

// `l4` (a transport header and its payload) from src to dst as two IPv4
// fragments: the first 16 bytes, then the rest.
void AddInTwoFragments(pb::Capture& cap, const pb::Address& src, const pb::Address& dst, uint8_t protocol,
                       const pb::Bytes& l4, uint16_t id) {
  const size_t cut = 16;
  pb::Ipv4Fields first;
  first.id = id;
  first.more_fragments = true;
  cap.AddIp(pb::Ipv4(src, dst, protocol, pb::Bytes(l4.begin(), l4.begin() + cut), first));
  pb::Ipv4Fields second;
  second.id = id;
  second.fragment_offset = cut;
  cap.AddIp(pb::Ipv4(src, dst, protocol, pb::Bytes(l4.begin() + cut, l4.end()), second));
}

void GreLearnt(pb::Capture& cap) {
  UsaipAnswer(cap);
  for (int n = 1; n <= 48; ++n) {
    ct::GrePacket(cap, Client(1, n), kUsaipServer);
    if (n % 4 == 0) ct::GrePacket(cap, Client(1, n), kOtherServer);
  }
  cap.Advance(301 * kSecond);
  for (int n = 101; n <= 116; ++n) ct::GrePacket(cap, Client(1, n), kUsaipServer);
}

void GreLearntLater(pb::Capture& cap) {
  UsaipAnswer(cap);
  ct::WorkerFiller(cap, {kLearner, 53001}, {kResolver, 53}, 2000);
  for (int n = 1; n <= 200; ++n) ct::GrePacket(cap, Client(7, n), kUsaipServer);
}

// The n-th VPN server of a road's NAT-traversal requests.
std::string VpnServer(int n) { return "198.51.100." + std::to_string(100 + n); }

void IcmpLearnt(pb::Capture& cap) {
  for (int n = 1; n <= 48; ++n) NatRequest(cap, static_cast<uint16_t>(51000 + n), "vpn1.example.net", VpnServer(n));
  for (int n = 1; n <= 48; ++n) Echo(cap, Client(2, n), pb::Ip(VpnServer(n)), static_cast<uint16_t>(n));
  cap.Advance(40 * kSecond);
  for (int n = 1; n <= 16; ++n) Echo(cap, Client(2, 100 + n), pb::Ip(VpnServer(n)), static_cast<uint16_t>(n));
}

void Renewal(pb::Capture& cap) {
  StatusPage(cap, {"198.51.100.51", "198.51.100.52", "198.51.100.53"});
  cap.Advance(300 * kSecond);
  OpenvpnSession(cap, {Client(3, 1), 50001}, pb::Ip("198.51.100.51"));
  cap.Advance(300 * kSecond);
  for (int n = 10; n < 40; ++n) {
    OpenvpnSession(cap, {Client(3, n), 50001}, pb::Ip("198.51.100.51"));
    OpenvpnSession(cap, {Client(3, n), 50002}, pb::Ip(n % 2 ? "198.51.100.52" : "198.51.100.53"));
  }
  cap.Advance(600 * kSecond);
  for (int n = 40; n < 56; ++n) OpenvpnSession(cap, {Client(3, n), 50001}, pb::Ip("198.51.100.51"));
}

void Get(pb::Capture& cap, const pb::Endpoint& client, const pb::Address& server, const std::string& host,
         const std::string& answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") {
  pb::TcpConversation(cap, client, {server, 80})
      .Handshake()
      .ClientSends(pb::Text("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n"))
      .ServerSends(pb::Text(answer))
      .Close();
}

void Keepalive(pb::Capture& cap) {
  const pb::Address web = pb::Ip("203.0.113.90");
  const pb::Address learnt = pb::Ip("198.51.100.77");
  Get(cap, {kLearner, 50001}, pb::Ip("203.0.113.51"), "vurl.pps.tv",
      "HTTP/1.1 302 Found\r\nLocation: http://198.51.100.77/vurl.pps.tv/1.flv\r\nContent-Length: 0\r\n\r\n");
  const pb::Bytes ok = pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  std::vector<pb::TcpConversation> open;
  for (int n = 1; n <= 24; ++n) {
    open.emplace_back(cap, pb::Endpoint{Client(6, n), 40000}, pb::Endpoint{web, 80});
    open.back().Handshake().ClientSends(pb::Text("GET / HTTP/1.1\r\nHost: www.example.org\r\n\r\n")).ServerSends(ok);
  }
  cap.Advance(20 * kSecond);
  Get(cap, {Client(6, 100), 50001}, learnt, "198.51.100.77");
  cap.Advance(20 * kSecond);
  for (auto& c : open) c.ClientSends(pb::Text("GET /next HTTP/1.1\r\nHost: www.example.org\r\n\r\n")).ServerSends(ok);
  cap.Advance(5 * kSecond);
  for (int n = 1; n <= 24; ++n) Get(cap, {Client(6, n), 50002}, learnt, "198.51.100.77");
  for (auto& c : open) c.Close();
}

void Bound(pb::Capture& cap) {
  // The table holds 1,024 names; 1,040 are learnt.
  for (int i = 0; i < 1040; ++i)
    NatRequest(cap, static_cast<uint16_t>(20000 + i), "vpn" + std::to_string(i) + ".example.net");
  const pb::Address server = pb::Ip("198.51.100.120");
  for (int i : {0, 5, 10, 15, 1030, 1035, 1039}) {
    for (int n = 0; n < 4; ++n) {
      const std::string name = "vpn" + std::to_string(i) + ".example.net";
      zorv::tls::test::CaptureTlsHandshake(cap, {Client(4, 1 + (i + n * 7) % 200), static_cast<uint16_t>(40000 + n)},
                                           {server, 443}, name.c_str());
    }
  }
}

void Fragments(pb::Capture& cap) {
  UsaipAnswer(cap);
  for (int n = 1; n <= 24; ++n) NatRequest(cap, static_cast<uint16_t>(51000 + n), "vpn1.example.net", VpnServer(n));
  StatusPage(cap, {"198.51.100.51"});
  const std::string gre = std::string("\x00\x00\x65\x58", 4) + std::string(40, '\x5a');
  for (int n = 1; n <= 24; ++n) {
    const pb::Address client = Client(5, n);
    const uint16_t id = static_cast<uint16_t>(n * 3);
    AddInTwoFragments(cap, client, kUsaipServer, 47, pb::Text(gre), id);
    const pb::Address vpn = pb::Ip(VpnServer(n));
    const pb::Bytes ping = pb::Text(std::string(40, 'p'));
    AddInTwoFragments(cap, client, vpn, 1, pb::IcmpEcho(client, vpn, false, static_cast<uint16_t>(n), 1, ping),
                      static_cast<uint16_t>(id + 1));
    AddInTwoFragments(cap, vpn, client, 1, pb::IcmpEcho(vpn, client, true, static_cast<uint16_t>(n), 1, ping),
                      static_cast<uint16_t>(id + 1));
    const pb::Endpoint from{client, 50001};
    const pb::Endpoint to{pb::Ip("198.51.100.51"), 5000};
    AddInTwoFragments(cap, client, to.ip, 17, pb::Udp(from, to, B(ov::Opener(0x0102030405060708ull))),
                      static_cast<uint16_t>(id + 2));
    cap.AddIp(pb::UdpPacket(to, from, B(ov::Answer(0x1112131415161718ull, 0x0102030405060708ull))));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int failed = 0;
  failed |= pb::WriteCaptureFile(argc, argv, "gre_learnt", GreLearnt);
  failed |= pb::WriteCaptureFile(argc, argv, "gre_learnt_later", GreLearntLater);
  failed |= pb::WriteCaptureFile(argc, argv, "icmp_learnt", IcmpLearnt);
  failed |= pb::WriteCaptureFile(argc, argv, "renewal", Renewal);
  failed |= pb::WriteCaptureFile(argc, argv, "keepalive", Keepalive);
  failed |= pb::WriteCaptureFile(argc, argv, "bound", Bound);
  failed |= pb::WriteCaptureFile(argc, argv, "fragments", Fragments);
  return failed;
}

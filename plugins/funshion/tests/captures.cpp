// Crafted captures of the funshion golden test: web, Server and live
// playlist rules, the TCP start, the peer datagram on 6699, a keep-alive,
// and a DNS answer for the peer-server host whose address makes the
// client's random 68-byte datagram to it learn that client as a peer, on
// another worker; a later flow from that peer endpoint is then named.
#include <random>
#include <string>

#include "pktbuild/dns_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.11.0.2");
const pb::Address kResolver = pb::Ip("10.11.0.53");
const pb::Address kWeb = pb::Ip("203.0.113.90");
const pb::Address kPeerServer = pb::Ip("198.51.100.91");
const pb::Address kOtherPeer = pb::Ip("198.51.100.92");

void Request(pb::Capture& cap, uint16_t port, const std::string& request, const std::string& reply) {
  pb::TcpConversation(cap, {kClient, port}, {kWeb, 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text(reply))
      .Close();
}

// One-byte datagrams on one flow.  4700 of them after a learning exchange
// are more batches of frames than the learning worker may have queued
// (16 of 256 frames) plus two, so the capture is read on to the later
// flow only once that worker has finished the batch that learnt; a few on
// the later flow's own pair let its worker take in the learnt rule before
// the decisive datagram.
void Filler(pb::Capture& cap, const pb::Endpoint& from, const pb::Endpoint& to, int count) {
  pb::UdpExchange u(cap, from, to);
  for (int i = 0; i < count; ++i) u.ClientSends(pb::Text("f"));
}

std::string Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::string d(n, '\0');
  for (char& c : d) c = static_cast<char>(g() & 0xFF);
  return d;
}

std::string Set(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  std::string d(n, '\x41');
  for (auto [i, v] : set) d[i] = static_cast<char>(v);
  return d;
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "funshion", [](pb::Capture& cap) {
    using namespace dnswire;
    Request(cap, 50001, "GET / HTTP/1.1\r\nHost: www.funshion.com\r\n\r\n", kOk);
    Request(cap, 50002, "GET /v.mp4 HTTP/1.1\r\nHost: 203.0.113.90\r\n\r\n",
            "HTTP/1.1 200 OK\r\nServer: funshion/1.0\r\nContent-Length: 2\r\n\r\nok");
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
    Request(cap, 50003,
            "GET /livestream/" + std::string(40, 'a') + "/index.m3u8 HTTP/1.1\r\nHost: live.example.net\r\n\r\n",
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(playlist.size()) + "\r\n\r\n" + playlist);
    Request(cap, 50004,
            "GET /livestream/" + std::string(39, 'a') + "x/index.m3u8 HTTP/1.1\r\nHost: live.example.net\r\n\r\n",
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(playlist.size()) + "\r\n\r\n" + playlist);
    pb::TcpConversation(cap, {kClient, 50010}, {kOtherPeer, 8800})
        .Handshake()
        .ClientSends(pb::Text(Set(16, {{2, 0x21}, {3, 0x00}, {4, 0x11}, {6, 0x11}, {10, 0x11}})))
        .Close();
    pb::UdpExchange(cap, {kClient, 6001}, {kOtherPeer, 6699})
        .ClientSends(pb::Text(Set(25, {{4, 0x10}, {5, 0x20}, {10, 0x11}, {11, 0x1F}, {6, 0x10}, {14, 0x10},
                                       {18, 0x10}, {15, 0x20}, {17, 0x20}})));
    pb::UdpExchange(cap, {kClient, 6002}, {kOtherPeer, 16002}).ClientSends(pb::Text("keep alive packet"));

    // The peer-server host resolves to one address.
    pb::UdpExchange(cap, {kClient, 53001}, {kResolver, 53})
        .ClientSends(pb::Text(QueryFor(0x5101, "peer.funshion.com")))
        .ServerSends(pb::Text(ResponseFor(0x5101, "peer.funshion.com",
                                          {Record(Pointer(12), kA, V4(198, 51, 100, 91))})));
    Filler(cap, {kClient, 9001}, {kResolver, 9001}, 4700);
    Filler(cap, {kClient, 9002}, {kPeerServer, 9002}, 10);
    cap.Advance(1000000);
    // Random 68 bytes to it on any port: FUNSHION, and the sender is learnt;
    // text of that size is not.
    pb::UdpExchange(cap, {kClient, 7001}, {kPeerServer, 17001}).ClientSends(pb::Text(Random(68, 7)));
    pb::UdpExchange(cap, {kClient, 7002}, {kPeerServer, 17002}).ClientSends(pb::Text(std::string(68, 't')));
    Filler(cap, {kClient, 9003}, {kPeerServer, 9003}, 4700);
    Filler(cap, {kClient, 9004}, {kOtherPeer, 9004}, 10);
    cap.Advance(1000000);
    // The learnt peer endpoint, to another host: 100 random bytes are
    // named, 69 are not.
    pb::UdpExchange(cap, {kClient, 7001}, {kOtherPeer, 27001}).ClientSends(pb::Text(Random(100, 8)));
    pb::UdpExchange(cap, {kClient, 7001}, {kOtherPeer, 27002}).ClientSends(pb::Text(Random(69, 9)));
  });
}

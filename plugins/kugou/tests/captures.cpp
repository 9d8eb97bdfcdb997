// Crafted captures of the kugou golden test: web and client rules, a
// checksummed datagram on port 8000 whose server endpoint names another
// client's flow to it, a datagram carrying its server's address, near
// misses, and a redirect from the content host to an address literal that
// names a later request to it, on another connection and worker.
#include <zlib.h>

#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.10.0.2");
const pb::Address kOther = pb::Ip("10.10.0.3");
const pb::Address kWeb = pb::Ip("203.0.113.80");
const pb::Address kServer = pb::Ip("198.51.100.85");
const pb::Address kMedia = pb::Ip("198.51.100.81");

void Request(pb::Capture& cap, uint16_t port, const pb::Address& server, const std::string& request,
             const std::string& reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") {
  pb::TcpConversation(cap, {kClient, port}, {server, 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text(reply))
      .Close();
}

// One-byte datagrams on one flow.  4700 of them after a learning exchange
// are more batches of frames than the learning worker may have queued
// (16 of 256 frames) plus two, so the capture is read on to the later
// connection only once that worker has finished the batch that learnt;
// a few on the later connection's own pair let its worker take in the
// learnt rule before the decisive packet.
void Filler(pb::Capture& cap, const pb::Endpoint& from, const pb::Endpoint& to, int count) {
  pb::UdpExchange u(cap, from, to);
  for (int i = 0; i < count; ++i) u.ClientSends(pb::Text("f"));
}

std::string KindE(const std::string& payload) {
  const uint32_t crc = ~static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
  std::string d = "e";
  for (int i = 0; i < 4; ++i) d += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return d + payload;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "kugou", [](pb::Capture& cap) {
    Request(cap, 50001, kWeb, "GET / HTTP/1.1\r\nHost: www.kugou.com\r\n\r\n");
    Request(cap, 50002, kWeb, "GET /a HTTP/1.1\r\nHost: api.example.net\r\nUser-Agent: KuGou2012-7911\r\n\r\n");
    // A checksummed datagram to port 8000: its server is learnt, and
    // another client's flow to it is KUGOU from its first datagram.
    pb::UdpExchange(cap, {kClient, 7001}, {kServer, 8000}).ClientSends(pb::Text(KindE("kugou hello 1")));
    std::string bad = KindE("kugou hello 2");
    bad[1] ^= 1;
    pb::UdpExchange(cap, {kClient, 7002}, {kServer, 8001}).ClientSends(pb::Text(bad));
    // A datagram that carries its server's address and port.
    pb::UdpExchange(cap, {kClient, 7003}, {kServer, 9123})
        .ClientSends(pb::Text(std::string("i\x01\xc6\x33\x64\x55\xa3\x23", 8)));

    // The content host redirects to an address literal.
    Request(cap, 50010, kWeb, "GET /201/song.mp3 HTTP/1.1\r\nHost: fs.cdn.kugou.com\r\n\r\n",
            "HTTP/1.1 302 Found\r\nLocation: http://198.51.100.81/201/song.mp3\r\nContent-Length: 0\r\n\r\n");
    Filler(cap, {kClient, 9001}, {kWeb, 9001}, 4700);
    Filler(cap, {kClient, 9003}, {kServer, 9003}, 4700);
    Filler(cap, {kClient, 9002}, {kMedia, 9002}, 10);
    cap.Advance(1000000);
    Request(cap, 50011, kMedia, "GET /201/song.mp3 HTTP/1.1\r\nHost: 198.51.100.81\r\n\r\n");
    Request(cap, 50012, kMedia, "GET /201/song.mp3 HTTP/1.1\r\nHost: 198.51.100.82\r\n\r\n");
    // A worker takes in what others learnt after each packet it handles:
    // the other client's first datagram, to another port, comes first.
    pb::UdpExchange(cap, {kOther, 7100}, {kServer, 9100}).ClientSends(pb::Text("anything"));
    pb::UdpExchange(cap, {kOther, 7101}, {kServer, 8000}).ClientSends(pb::Text("anything"));
    pb::UdpExchange(cap, {kOther, 7102}, {kServer, 8001}).ClientSends(pb::Text("anything"));
  });
}

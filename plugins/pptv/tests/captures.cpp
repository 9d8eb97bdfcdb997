// Crafted captures of the pptv golden test: a request named by a domain
// rule, playback answers whose gzip-compressed XML names a media server,
// one with a length and one sent chunked (the next request to each, on
// another connection, is PPTV), a jump-host
// answer, a port-6400 exchange that learns the client as a peer (its next
// flow to another peer is PPTV_P2P from its first datagram), the TCP
// peer message and flows that only look alike.
#include <zlib.h>

#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/chunked_body.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.8.0.2");
const pb::Address kOther = pb::Ip("10.8.0.3");
const pb::Address kWeb = pb::Ip("203.0.113.60");
const pb::Address kMedia = pb::Ip("198.51.100.61");
const pb::Address kPeer = pb::Ip("198.51.100.62");

std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(text.size() + 128, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Reply(const std::string& type, const std::string& body, const std::string& encoding = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n" +
         (encoding.empty() ? "" : "Content-Encoding: " + encoding + "\r\n") +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void Request(pb::Capture& cap, uint16_t port, const pb::Address& server, const std::string& request,
             const std::string& reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") {
  pb::TcpConversation(cap, {kClient, port}, {server, 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text(reply))
      .Close();
}

std::string Probe() {
  std::string d(30, '\x55');
  const char a[] = {0, 0, 0x11, 5, 1, 0, 0};
  for (int i = 0; i < 7; ++i) d[7 + i] = a[i];
  return d;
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

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "pptv", [](pb::Capture& cap) {
    Request(cap, 50001, kWeb, "GET /show/1.html HTTP/1.1\r\nHost: v.pptv.com\r\n\r\n");
    // The playback API answers compressed XML naming a media server.
    const std::string xml = "<?xml version=\"1.0\"?><root><channel/><dt ft=\"1\"><sh>198.51.100.61:80</sh>"
                            "<st>Thu</st></dt></root>";
    Request(cap, 50002, kWeb, "GET /boxplay.api?id=1 HTTP/1.1\r\nHost: play.api.pptv.com\r\n\r\n",
            Reply("text/xml", Gzip(xml), "gzip"));
    // The same, sent chunked without a length, naming another server.
    const std::string chunked_xml = "<?xml version=\"1.0\"?><root><dt ft=\"1\"><sh>198.51.100.64</sh></dt></root>";
    Request(cap, 50007, kWeb, "GET /boxplay.api?id=2 HTTP/1.1\r\nHost: play.api.pptv.com\r\n\r\n",
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
                pb::ChunkedBody(Gzip(chunked_xml), 20));
    // The jump host names one in plain XML (a name this time).
    Request(cap, 50003, kWeb, "GET /live/5/300.jump HTTP/1.1\r\nHost: jump.synacast.com\r\n\r\n",
            Reply("application/xml", "<?xml version=\"1.0\"?><r><server_host>live7.pplive.cn</server_host></r>"));
    Filler(cap, {kClient, 9001}, {kWeb, 9001}, 4700);
    Filler(cap, {kClient, 9002}, {kMedia, 9002}, 10);
    cap.Advance(1000000);
    Request(cap, 50004, kMedia, "GET /0/1.mp4 HTTP/1.1\r\nHost: 198.51.100.61\r\n\r\n");
    Request(cap, 50005, kMedia, "GET /0/1.mp4 HTTP/1.1\r\nHost: 198.51.100.63\r\n\r\n");
    Request(cap, 50006, kMedia, "GET /0/2.mp4 HTTP/1.1\r\nHost: live7.pplive.cn\r\n\r\n");
    Request(cap, 50008, kMedia, "GET /0/3.mp4 HTTP/1.1\r\nHost: 198.51.100.64\r\n\r\n");

    // UDP 6400: five probes, the server's reply.
    pb::UdpExchange u(cap, {kClient, 5100}, {kPeer, 6400});
    for (int i = 0; i < 5; ++i) u.ClientSends(pb::Text(Probe()));
    std::string reply(1016, '\x33');
    reply[12] = 1;
    reply[13] = 0;
    reply[14] = 0x64;
    reply[15] = 0;
    u.ServerSends(pb::Text(reply));
    cap.Advance(1000000);
    // The learnt peer: its next flow to another port is named by a peer
    // datagram; another client's is not.
    pb::UdpExchange(cap, {kClient, 5101}, {kPeer, 17100}).ClientSends(pb::Text(Probe() + std::string(30, '\x55')));
    pb::UdpExchange(cap, {kOther, 5102}, {kPeer, 17101}).ClientSends(pb::Text(Probe() + std::string(30, '\x55')));
    // A 31-byte datagram on port 6400 from another client: not a probe.
    pb::UdpExchange(cap, {kOther, 5103}, {kPeer, 6400}).ClientSends(pb::Text(Probe() + "x"));

    // TCP: the 27-byte peer message from the client.
    pb::TcpConversation(cap, {kOther, 50010}, {kPeer, 8008})
        .Handshake()
        .ClientSends(pb::Text("\xB2" + std::string(22, 'p') + "\r\n\r\n"))
        .Close();
    pb::TcpConversation(cap, {kOther, 50011}, {kPeer, 8008})
        .Handshake()
        .ClientSends(pb::Text("\xB2" + std::string(23, 'p') + "\r\n\r\n"))
        .Close();
  });
}

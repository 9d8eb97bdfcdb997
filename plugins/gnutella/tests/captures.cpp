// Crafted captures of the gnutella golden test: a handshake on the usual
// port and another, the bare descriptor header and a vendor message on
// UDP with their near misses, the client User-Agent and a download
// header on HTTP; then a peer taught by a vendor message is named on a
// later TCP connection from another host (another worker), on its port
// only.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/worker_filler.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.20.0.2");
const pb::Address kOtherClient = pb::Ip("10.20.0.77");
const pb::Address kPeer = pb::Ip("198.51.100.60");
const pb::Address kWeb = pb::Ip("203.0.113.61");

std::string Header(uint8_t kind, uint8_t ttl) {
  std::string h(23, '\x5A');
  h[16] = static_cast<char>(kind);
  h[17] = static_cast<char>(ttl);
  h[18] = 0;
  h[19] = h[20] = h[21] = h[22] = 0;
  return h;
}

void Tcp(pb::Capture& cap, const pb::Address& client, uint16_t client_port, const pb::Address& server,
         uint16_t server_port, const std::string& request, const std::string& answer) {
  pb::TcpConversation(cap, {client, client_port}, {server, server_port})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text(answer))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "gnutella", [](pb::Capture& cap) {
    const std::string connect = "GNUTELLA CONNECT/0.6\r\nUser-Agent: LimeWire/5.5.16\r\n\r\n";
    const std::string ok = "GNUTELLA/0.6 200 OK\r\n\r\n";
    Tcp(cap, kClient, 50001, pb::Ip("203.0.113.62"), 6346, connect, ok);
    Tcp(cap, kClient, 50002, pb::Ip("203.0.113.63"), 41000, connect, ok);
    // Not Gnutella: the text in lower case.
    Tcp(cap, kClient, 50003, pb::Ip("203.0.113.64"), 6346, "gnutella connect/0.6\r\n\r\n", "no");
    pb::UdpExchange(cap, {kClient, 6346}, {pb::Ip("203.0.113.65"), 6346}).ClientSends(pb::Text(Header(0x41, 1)));
    pb::UdpExchange(cap, {kClient, 6346}, {pb::Ip("203.0.113.66"), 6346}).ClientSends(pb::Text(Header(0x41, 2)));
    pb::UdpExchange(cap, {kClient, 6347}, {pb::Ip("203.0.113.67"), 6347})
        .ClientSends(pb::Text(Header(0x31, 1).substr(0, 23) + "LIME" + std::string(8, '\x01')));
    // Web transfers.
    Tcp(cap, kClient, 50010, kWeb, 80,
        "GET /uri-res/N2R?urn:sha1:PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB HTTP/1.1\r\nHost: 203.0.113.61\r\n"
        "User-Agent: LimeWire/5.5.16\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    Tcp(cap, kClient, 50011, kWeb, 80,
        "GET /get/1/a.mp3 HTTP/1.1\r\nHost: 203.0.113.61\r\n"
        "X-Gnutella-Content-URN: urn:sha1:PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    Tcp(cap, kClient, 50012, kWeb, 80, "GET / HTTP/1.1\r\nHost: www.limewire.com\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");

    // A vendor message to the peer: its endpoint is learnt.
    pb::UdpExchange(cap, {kClient, 6350}, {kPeer, 6346})
        .ClientSends(pb::Text(Header(0x31, 1) + "LIME" + std::string(8, '\x02')))
        .ServerSends(pb::Text("pong"));
    pb::FillWorkerQueue(cap, {kClient, 9001}, {kPeer, 9001});
    pb::FillWorkerQueue(cap, {kOtherClient, 9002}, {kPeer, 9002}, 10);
    cap.Advance(1000000);
    // From another host: the learnt port is Gnutella whatever it carries,
    // another port of the peer is not.
    Tcp(cap, kOtherClient, 50100, kPeer, 6346, "opaque bytes", "more opaque bytes");
    Tcp(cap, kOtherClient, 50101, kPeer, 6347, "opaque bytes", "more opaque bytes");
  });
}

// Crafted captures of the pando golden test: the named greeting at the
// start of a TCP stream and behind 24 bytes, the datagram greeting from
// either side, a stream that shows none in five packets, and the client's
// User-Agent and web host.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.50.0.2");
const pb::Address kPeer = pb::Ip("203.0.113.90");
const std::string kNamed = std::string("\x0E") + "Pando protocol";

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "pando", [](pb::Capture& cap) {
    pb::TcpConversation(cap, {kClient, 50001}, {kPeer, 6346})
        .Handshake()
        .ClientSends(pb::Text(kNamed + std::string(20, '\0')))
        .ServerSends(pb::Text(kNamed))
        .Close();
    pb::TcpConversation(cap, {kClient, 50002}, {kPeer, 443})
        .Handshake()
        .ClientSends(pb::Text(std::string(24, '\x01') + kNamed))
        .Close();
    pb::TcpConversation cut(cap, {kClient, 50003}, {kPeer, 8080});
    cut.Handshake();
    for (int i = 0; i < 6; ++i) cut.ClientSends(pb::Text("no greeting here " + std::to_string(i)));
    cut.ClientSends(pb::Text(kNamed));
    cut.Close();
    pb::UdpExchange(cap, {kClient, 4001}, {kPeer, 4001}).ClientSends(pb::Text("UDPA\x01\x02\x03"));
    pb::UdpExchange(cap, {kClient, 4002}, {kPeer, 4002})
        .ClientSends(pb::Text("hello"))
        .ServerSends(pb::Text("UDPA\x04"));
    pb::TcpConversation(cap, {kClient, 50010}, {pb::Ip("203.0.113.91"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET /a HTTP/1.1\r\nHost: 203.0.113.91\r\nUser-Agent: Mozilla/4.0 (Windows; U) Pando/2.3\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();
    pb::TcpConversation(cap, {kClient, 50011}, {pb::Ip("203.0.113.91"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET / HTTP/1.1\r\nHost: www.pando.com\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();
  });
}

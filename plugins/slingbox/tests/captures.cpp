// Crafted captures of the slingbox golden test: its sites and player by
// web rules, the Pragma of a media stream, the registration exchange on
// TCP, the announcement and the two probes on UDP, and near misses.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.14.0.2");
const pb::Address kWeb = pb::Ip("203.0.113.120");
const pb::Address kBox = pb::Ip("10.14.0.8");

void Request(pb::Capture& cap, uint16_t port, const std::string& request) {
  pb::TcpConversation(cap, {kClient, port}, {kWeb, 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "slingbox", [](pb::Capture& cap) {
    Request(cap, 50001, "GET / HTTP/1.1\r\nHost: watch.slingbox.com\r\n\r\n");
    Request(cap, 50002, "GET /s HTTP/1.1\r\nHost: 10.14.0.8\r\nPragma: Sling-Session=01234567Stream=1\r\n\r\n");
    Request(cap, 50003, "GET /a HTTP/1.1\r\nHost: api.example.net\r\nUser-Agent: spm-iphone/2.1\r\n\r\n");
    pb::TcpConversation(cap, {kClient, 50010}, {kBox, 5001})
        .Handshake()
        .ClientSends(pb::Text("REG 0000 client"))
        .ServerSends(pb::Text("ACK 0000 box"))
        .Close();
    pb::TcpConversation(cap, {kClient, 50011}, {kBox, 5001})
        .Handshake()
        .ClientSends(pb::Text("REG 0001 client"))
        .ServerSends(pb::Text("ACK 0000 box"))
        .Close();
    pb::UdpExchange(cap, {kClient, 5004}, {kBox, 5004})
        .ClientSends(pb::Text(std::string("\0\0\0\0\0\0\0\x01\0\0\0\0\0\x05", 14) + std::string(58, 'a')));
    pb::UdpExchange(cap, {kClient, 5005}, {kBox, 5005})
        .ClientSends(pb::Text(std::string("\x30\x88\xD1\x02\xF4\x46\x24\x8F", 8) + std::string(12, 'p')))
        .ClientSends(pb::Text(std::string("\x30\x15\x80\xC6\xCD\x11\xBD\x2E", 8)));
    pb::UdpExchange(cap, {kClient, 5006}, {kBox, 5006})
        .ClientSends(pb::Text(std::string("\x30\x88\xD1\x02\xF4\x46\x24\x8F", 8) + std::string(12, 'p')))
        .ClientSends(pb::Text(std::string("\x30\x15\x80\xC6\xCD\x11\xBD\x2E!", 9)));
  });
}

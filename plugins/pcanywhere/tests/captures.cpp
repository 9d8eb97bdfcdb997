// Crafted captures of the pcanywhere plug-in's golden test: a session
// whose opening follows the host's greeting, a status query, a near miss,
// and sessions whose opening follows a short first payload each way (with
// every plug-in loaded, other recognisers keep those short payloads).
#include <string>

#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "pcanywhere", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.63.0.2");
    const pb::Address host = pb::Ip("10.63.0.40");
    pb::TcpConversation(cap, {client, 50300}, {host, 5631})
        .Handshake()
        .ServerSends(pb::Text("Please press <Enter>..."))
        .ClientSends(pb::Text(std::string("\x00\x58\x08\x00\x7d\x08\x0d", 7)))
        .Close();
    pb::UdpExchange(cap, {client, 50301}, {host, 5632}).ClientSends(pb::Text(std::string("ST\x00\x01" "C", 5)));
    pb::TcpConversation(cap, {client, 50302}, {host, 5631})
        .Handshake()
        .ClientSends(pb::Text("hello there"))
        .Close();
    uint16_t port = 50303;
    for (size_t first : {size_t{3}, size_t{6}, size_t{11}}) {
      pb::TcpConversation(cap, {client, port++}, {host, 5631})
          .Handshake()
          .ClientSends(pb::Text(std::string(first, '\x01')))
          .ServerSends(pb::Text(std::string(first, '\x02')))
          .ClientSends(pb::Text(std::string("\x00\x58\x08\x00\x7d\x08\x0d", 7)))
          .Close();
    }
  });
}

// Crafted captures of the hopster golden test: the client's opening
// message on two ports, then three connections that are not the tool's.
#include <string>

#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "hopster", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.9.0.5");
    const pb::Address proxy = pb::Ip("198.51.100.66");
    std::string opening(28, '\x21');
    opening[1] = '\x06';
    opening[7] = '\x14';
    opening[8] = '\x01';
    opening[9] = '\x11';
    const std::string answer("\x00\x06\x00\x00\x10\x00", 6);
    for (uint16_t port : {8080, 443}) {
      pb::TcpConversation(cap, {client, static_cast<uint16_t>(50000 + port % 1000)}, {proxy, port})
          .Handshake()
          .ClientSends(pb::Text(opening))
          .ServerSends(pb::Text(answer))
          .Close();
    }
    // One byte more; the server first; the message cut in two.
    pb::TcpConversation(cap, {client, 50100}, {proxy, 8080})
        .Handshake()
        .ClientSends(pb::Text(opening + "!"))
        .Close();
    pb::TcpConversation(cap, {client, 50101}, {proxy, 8080})
        .Handshake()
        .ServerSends(pb::Text(opening))
        .ClientSends(pb::Text(opening))
        .Close();
    pb::TcpConversation(cap, {client, 50102}, {proxy, 8080})
        .Handshake()
        .ClientSends(pb::Text(opening.substr(0, 10)))
        .ClientSends(pb::Text(opening.substr(10)))
        .Close();
  });
}

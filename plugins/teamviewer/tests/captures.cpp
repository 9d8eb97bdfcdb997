// Crafted captures of the teamviewer plug-in's golden test: a TCP session
// on 5938 and on another port, a UDP datagram, and a near miss.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

pb::Bytes TcpMessage(int command, const std::string& body) {
  return pb::Text(std::string{0x17, 0x24, static_cast<char>(command), static_cast<char>(body.size() & 0xFF),
                              static_cast<char>(body.size() >> 8)} +
                  body);
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "teamviewer", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.66.0.2");
    const pb::Address router = pb::Ip("198.51.100.66");
    pb::TcpConversation(cap, {client, 50600}, {router, 5938})
        .Handshake()
        .ClientSends(TcpMessage(0x0A, std::string(32, '\x01')))
        .ServerSends(TcpMessage(0x0B, std::string(16, '\x02')))
        .Close();
    pb::TcpConversation(cap, {client, 50601}, {router, 443})
        .Handshake()
        .ClientSends(TcpMessage(0x0A, std::string(32, '\x01')))
        .Close();
    const std::string after = std::string("\x02", 1) + "punch";
    pb::UdpExchange(cap, {client, 50602}, {router, 5938})
        .ClientSends(pb::Text(std::string{0, 0, 0, 0x17, 0x24, 0, static_cast<char>(after.size()), 0} + after));
    // A message whose length is not what follows.
    pb::TcpConversation(cap, {client, 50603}, {router, 5938})
        .Handshake()
        .ClientSends(pb::Text(std::string("\x17\x24\x0a\x20\x00short", 10)))
        .Close();
  });
}

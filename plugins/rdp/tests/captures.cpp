// Crafted captures of the rdp plug-in's golden test: connection requests
// with the negotiation request, with the cookie, and a near miss.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

pb::Bytes Request(const std::string& user) {
  const size_t total = 11 + user.size();
  std::string r = {3, 0, static_cast<char>(total >> 8), static_cast<char>(total & 0xFF),
                   static_cast<char>(6 + user.size()), '\xE0', 0, 0, 0, 0, 0};
  return pb::Text(r + user);
}

const std::string kNegotiate("\x01\x00\x08\x00\x03\x00\x00\x00", 8);
const std::string kConfirm("\x03\x00\x00\x13\x0e\xd0\x00\x00\x12\x34\x00\x02\x00\x08\x00\x02\x00\x00\x00", 19);

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "rdp", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.62.0.2");
    const pb::Address server = pb::Ip("10.62.0.30");
    pb::TcpConversation(cap, {client, 50200}, {server, 3389})
        .Handshake()
        .ClientSends(Request(kNegotiate))
        .ServerSends(pb::Text(kConfirm))
        .Close();
    pb::TcpConversation(cap, {client, 50201}, {server, 13389})
        .Handshake()
        .ClientSends(Request("Cookie: mstshash=admin\r\n" + kNegotiate))
        .ServerSends(pb::Text(kConfirm))
        .Close();
    // A connection request asking for a protocol beyond the first byte.
    pb::TcpConversation(cap, {client, 50202}, {server, 3389})
        .Handshake()
        .ClientSends(Request(std::string("\x01\x00\x08\x00\x00\x01\x00\x00", 8)))
        .Close();
  });
}

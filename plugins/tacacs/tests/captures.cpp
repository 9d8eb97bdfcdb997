// Crafted captures of the tacacs plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

// A TACACS+ packet: version, type, sequence, flags, session id, body
// length, then the (obfuscated) body.
std::string Packet(uint8_t version, uint8_t type, uint8_t seq, uint8_t flags, const std::string& body) {
  std::string s;
  for (uint8_t b : {version, type, seq, flags, uint8_t{0x5e}, uint8_t{0x21}, uint8_t{0x0c}, uint8_t{0x9a}})
    s += static_cast<char>(b);
  const uint32_t n = static_cast<uint32_t>(body.size());
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((n >> shift) & 0xFF);
  return s + body;
}

}  // namespace

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "tacacs", [](pb::Capture& cap) {
    const pb::Address nas = pb::Ip("10.40.0.2");
    const pb::Address server = pb::Ip("10.40.0.10");
    const std::string obfuscated(28, '\xa7');
    // An authentication START and the server's REPLY; an authorisation
    // REQUEST on port 49; an accounting REQUEST on port 65.
    pb::TcpConversation(cap, {nas, 40049}, {server, 49})
        .Handshake()
        .ClientSends(pb::Text(Packet(0xc0, 1, 1, 0, obfuscated)))
        .ServerSends(pb::Text(Packet(0xc0, 1, 2, 0, std::string(16, '\x3b'))))
        .Close();
    pb::TcpConversation(cap, {nas, 40050}, {server, 49})
        .Handshake()
        .ClientSends(pb::Text(Packet(0xc0, 2, 1, 4, obfuscated)))
        .ServerSends(pb::Text(Packet(0xc0, 2, 2, 4, std::string(12, '\x3b'))))
        .Close();
    pb::TcpConversation(cap, {nas, 40065}, {server, 65})
        .Handshake()
        .ClientSends(pb::Text(Packet(0xc1, 3, 1, 0, obfuscated)))
        .ServerSends(pb::Text(Packet(0xc1, 3, 2, 0, std::string(10, '\x3b'))))
        .Close();
    // The header alone names the session: one whose body length is zero.
    pb::TcpConversation(cap, {nas, 40052}, {server, 49})
        .Handshake()
        .ClientSends(pb::Text(Packet(0xc0, 1, 1, 0, "")))
        .Close();
    // Not TACACS+: a session that opens with sequence 2, and text.
    pb::TcpConversation(cap, {nas, 40051}, {server, 49})
        .Handshake()
        .ClientSends(pb::Text(Packet(0xc0, 1, 2, 0, obfuscated)))
        .Close();
    pb::TcpConversation(cap, {nas, 40053}, {server, 49}).Handshake().ClientSends(pb::Text("USER admin\r\n")).Close();
  });
}

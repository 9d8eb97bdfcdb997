// Crafted captures of the freegate golden test: a DNS answer of the
// client's shape makes its asker a user, whose later connections on any
// port are named from their first packet (TCP) or from the second flow
// that repeats it (UDP); a question of the shape without such answers
// only suspects its asker, confirmed by two TCP connections with the same
// first bytes; another host's traffic stays unnamed.
#include <random>
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/dns_wire.h"

namespace {

namespace pb = pktbuild;

const pb::Address kUser = pb::Ip("10.70.1.2");
const pb::Address kSuspect = pb::Ip("10.70.1.3");
const pb::Address kOther = pb::Ip("10.70.1.4");
const pb::Address kResolver = pb::Ip("10.70.1.53");
const pb::Address kServer = pb::Ip("198.51.100.90");

std::string Random(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g() & 0xFF);
  return s;
}

const std::string kQuestion = "abcdefghijklmnopqrstuvwxyz.zyxwvutsrqponmlkjihgfedcba.12.example.com";

void FirstPacket(pb::Capture& cap, const pb::Address& from, uint16_t port, uint16_t server_port, unsigned seed) {
  pb::TcpConversation(cap, {from, port}, {kServer, server_port})
      .Handshake()
      .ClientSends(pb::Text(Random(200, seed)))
      .ServerSends(pb::Text(Random(100, seed + 1)))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "freegate", [](pb::Capture& cap) {
    using namespace dnswire;
    pb::UdpExchange(cap, {kUser, 53001}, {kResolver, 53})
        .ClientSends(pb::Text(QueryFor(0x6601, kQuestion)))
        .ServerSends(pb::Text(ResponseFor(
            0x6601, kQuestion, {Record(Pointer(12), kCname, Name("abcdefghijklmnopqrstu.abcdefghijklmnopqrstu.example.com"))})));
    pb::UdpExchange(cap, {kSuspect, 53002}, {kResolver, 53})
        .ClientSends(pb::Text(QueryFor(0x6602, kQuestion)))
        .ServerSends(pb::Text(ResponseFor(0x6602, kQuestion, {Record(Pointer(12), kA, V4(198, 51, 100, 91))})));
    cap.Advance(1000000);
    // The user on any port: named from the first packet.
    FirstPacket(cap, kUser, 40001, 5555, 1);
    // The same from another host, and a short first packet of the user.
    FirstPacket(cap, kOther, 40002, 5555, 1);
    pb::TcpConversation(cap, {kUser, 40003}, {kServer, 5556}).Handshake().ClientSends(pb::Text(Random(95, 3))).Close();
    // UDP: the second flow that repeats port, length and byte sum.
    const std::string datagram = Random(300, 4);
    pb::UdpExchange(cap, {kUser, 41001}, {kServer, 7777}).ClientSends(pb::Text(datagram));
    pb::UdpExchange(cap, {kUser, 41002}, {kServer, 7777}).ClientSends(pb::Text(datagram));
    // The suspect: its second connection repeating the first 32 bytes.
    FirstPacket(cap, kSuspect, 42001, 6666, 5);
    FirstPacket(cap, kSuspect, 42002, 6666, 5);
  });
}

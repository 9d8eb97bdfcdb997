// Crafted captures of the ares golden tests: a login to a supernode, a
// framed exchange on another port, a UDP probe and answer, repeated
// blocks, and flows that only look alike.
#include <string>

#include "ares_scrambler.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

pb::Bytes Framed(uint8_t type, const pb::Bytes& body) {
  pb::Bytes m;
  pb::PutU16Le(m, static_cast<uint16_t>(body.size()));
  m.push_back(type);
  pb::Append(m, body);
  return m;
}

pb::Bytes Filled(size_t size, uint8_t first, uint8_t second) {
  pb::Bytes d(size, 0x41);
  d[0] = first;
  if (size > 1) d[1] = second;
  return d;
}

// A scrambled message start: a short field of four bytes, the length of
// the rest, a type of the scrambled family, then the rest.
pb::Bytes Scrambled() {
  std::string plain(40, '\x2E');
  plain[2] = 4;
  plain[7] = 40 - 4 - 5;
  plain[8] = 0;
  plain[9] = 0x3D;
  const std::string s = zorv::testing::ScrambleAres(plain);
  return pb::Bytes(s.begin(), s.end());
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "ares", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.70.0.2");
    const pb::Address node = pb::Ip("192.0.2.70");
    // The login message to a supernode.
    pb::TcpConversation(cap, {client, 49300}, {node, 21012})
        .Handshake()
        .ClientSends(pb::Bytes{0x03, 0x00, 0x5A, 0x06, 0x06, 0x05})
        .ServerSends(Framed(0x38, pb::Bytes(40, 0x07)))
        .Close();
    // Framed messages of known types in both directions.
    pb::TcpConversation(cap, {client, 49301}, {node, 31337})
        .Handshake()
        .ClientSends(Framed(0x50, pb::Bytes(5, 0x01)))
        .ServerSends(Framed(0x51, pb::Bytes(12, 0x02)))
        .Close();
    // A scrambled login.
    pb::TcpConversation(cap, {client, 49303}, {node, 41414})
        .Handshake()
        .ClientSends(Scrambled())
        .ServerSends(pb::Bytes(60, 0x9C))
        .Close();
    // A UDP probe and its answer; three equal blocks.
    pb::UdpExchange(cap, {client, 52300}, {node, 52301})
        .ClientSends(Filled(3, 0x00, 0x10))
        .ServerSends(Filled(3, 0x01, 0x10));
    pb::UdpExchange(cap, {client, 52302}, {node, 52303})
        .ClientSends(Filled(25, 0x0A, 0x33))
        .ClientSends(Filled(25, 0x0A, 0x33))
        .ClientSends(Filled(25, 0x0A, 0x33));
    // Not Ares: a framed message of an unknown type, and three blocks that
    // differ.
    pb::TcpConversation(cap, {client, 49302}, {node, 31338})
        .Handshake()
        .ClientSends(Framed(0x5A, pb::Bytes(10, 0x01)))
        .ServerSends(Framed(0x5A, pb::Bytes(10, 0x02)))
        .Close();
    pb::UdpExchange(cap, {client, 52304}, {node, 52305})
        .ClientSends(Filled(25, 0x0A, 0x01))
        .ClientSends(Filled(25, 0x0A, 0x02))
        .ClientSends(Filled(25, 0x0A, 0x03));
  });
}

// Crafted captures of the edonkey golden tests: a client's hello to a
// server on 4662 and to a peer on another port, the size sequence of an
// obfuscated connection, Kademlia and server datagrams, and flows that look
// alike but are not eDonkey's.
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

// Marker, the little-endian length of what follows it, opcode, body.
pb::Bytes Message(uint8_t marker, uint8_t opcode, const pb::Bytes& body) {
  pb::Bytes m{marker};
  pb::PutU32Le(m, static_cast<uint32_t>(body.size() + 1));
  m.push_back(opcode);
  pb::Append(m, body);
  return m;
}

// A hello's body: hash size, user hash, client id, port, no tags.
pb::Bytes HelloBody() {
  pb::Bytes b{0x10};
  for (uint8_t i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>(0xA0 + i));
  pb::PutU32Le(b, 0x0A3C0002);
  pb::PutU16Le(b, 4662);
  pb::PutU32Le(b, 0);
  pb::PutU32Le(b, 0);
  pb::PutU16Le(b, 0);
  return b;
}

pb::Bytes Filled(size_t size, uint8_t first, uint8_t second) {
  pb::Bytes d(size, 0x5A);
  d[0] = first;
  if (size > 1) d[1] = second;
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "edonkey", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.60.0.2");
    const pb::Address server = pb::Ip("192.0.2.60");
    const pb::Address peer = pb::Ip("198.51.100.61");
    // A client logs in to a server on 4662: hello, then the server's answer.
    pb::TcpConversation(cap, {client, 49200}, {server, 4662})
        .Handshake()
        .ClientSends(Message(0xE3, 0x01, HelloBody()))
        .ServerSends(Message(0xE3, 0x38, pb::Text("server message")))
        .Close();
    // The same hello to a peer on an unusual port: named by its length field.
    pb::TcpConversation(cap, {client, 49201}, {peer, 23456})
        .Handshake()
        .ClientSends(Message(0xC5, 0x01, HelloBody()))
        .ServerSends(Message(0xC5, 0x4C, pb::Bytes(20, 0x01)))
        .Close();
    // An obfuscated connection: 11 bytes, then 22 and 55 bytes.
    pb::TcpConversation(cap, {client, 49202}, {peer, 34567})
        .Handshake()
        .ClientSends(Filled(11, 0x7E, 0x13))
        .ServerSends(Filled(22, 0x91, 0x02))
        .ClientSends(Filled(55, 0x3B, 0x44))
        .ServerSends(Filled(300, 0x15, 0x61))
        .Close();
    // Kademlia between two peers on unusual ports, and a server status
    // request to 4665.
    pb::UdpExchange(cap, {client, 51234}, {peer, 61234})
        .ClientSends(Filled(35, 0xE4, 0x11))
        .ServerSends(Filled(35, 0xE4, 0x19));
    pb::UdpExchange(cap, {client, 51235}, {server, 4665})
        .ClientSends(Filled(6, 0xE3, 0x96))
        .ServerSends(Filled(14, 0xE3, 0x97));
    // Not eDonkey: a marker byte with a foreign opcode, a hello answered
    // first by the accepting side only, and a datagram too long for the
    // opcode tables.
    pb::UdpExchange(cap, {client, 51236}, {peer, 61236})
        .ClientSends(Filled(40, 0xE3, 0x01))
        .ServerSends(Filled(40, 0xE3, 0x02));
    pb::TcpConversation(cap, {client, 49203}, {peer, 45678})
        .Handshake()
        .ServerSends(Message(0xE3, 0x01, HelloBody()))
        .ClientSends(pb::Bytes(30, 0x20))
        .Close();
    pb::UdpExchange(cap, {client, 51237}, {peer, 61237}).ClientSends(Filled(250, 0xE3, 0x98));
  });
}

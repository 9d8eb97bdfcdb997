// Crafted captures of the manolito golden tests: the network's datagram on
// its port, a transfer's size request on another port, and a datagram of
// another length.
#include "pktbuild/capture_main.h"

namespace {
namespace pb = pktbuild;

pb::Bytes Datagram(size_t size) {
  pb::Bytes d(size, 0x17);
  d[0] = 0x3D;
  d[1] = 0x4B;
  d[2] = 0xD9;
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "manolito", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.95.0.2");
    const pb::Address peer = pb::Ip("198.51.100.95");
    pb::UdpExchange(cap, {client, 41170}, {peer, 41170}).ClientSends(Datagram(20)).ServerSends(Datagram(20));
    pb::TcpConversation(cap, {client, 49600}, {peer, 41177})
        .Handshake()
        .ClientSends(pb::Text("SIZ 4096000\r\n"))
        .ServerSends(pb::Bytes(100, 0x42))
        .Close();
    // Not Manolito: a 19-byte datagram.
    pb::UdpExchange(cap, {client, 41171}, {peer, 41170}).ClientSends(Datagram(19));
  });
}

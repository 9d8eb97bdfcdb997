// Crafted captures of the fasp golden tests: a transfer whose two
// directions carry the same identifier, and a flow whose answer carries
// another.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

// A datagram of `size` bytes with the identifier at offset 8.
pb::Bytes Datagram(const std::string& id, size_t size) {
  pb::Bytes d(size, 0x20);
  d[0] = 0x00;
  d[1] = 0x0B;
  for (size_t i = 0; i < id.size(); ++i) d[8 + i] = static_cast<uint8_t>(id[i]);
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "fasp", [](pb::Capture& cap) {
    const std::string id = "3f2b8c1e-9a4d-4e7f-b2c6-5d8e1a0f7c93";
    pb::UdpExchange(cap, {pb::Ip("10.125.0.2"), 33001}, {pb::Ip("192.0.2.125"), 33001})
        .ClientSends(Datagram(id, 96))
        .ServerSends(Datagram(id, 64))
        .ClientSends(Datagram(id, 1400));
    pb::UdpExchange(cap, {pb::Ip("10.125.0.2"), 33002}, {pb::Ip("192.0.2.125"), 33001})
        .ClientSends(Datagram(id, 96))
        .ServerSends(Datagram("00000000-1111-2222-3333-444444444444", 64));
  });
}

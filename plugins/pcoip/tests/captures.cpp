// Crafted captures of the pcoip plug-in's golden test: a media flow whose
// second packets advance the sequence words, and one whose words jump.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

pb::Bytes Header(uint32_t w0, uint32_t w1, uint32_t w2) {
  pb::Bytes b;
  pb::PutU32(b, w0);
  pb::PutU32(b, w1);
  pb::PutU32(b, w2);
  pb::Append(b, pb::Text("display update"));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "pcoip", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.69.0.2");
    const pb::Address host = pb::Ip("10.69.0.60");
    pb::UdpExchange(cap, {client, 50002}, {host, 4172})
        .ClientSends(Header(0x86000000, 40, 1))
        .ServerSends(Header(0x82400000, 900, 1))
        .ClientSends(Header(0x86000000, 40, 2))
        .ServerSends(Header(0x81c00000, 900, 2))
        .ClientSends(Header(0x82400000, 40, 3));
    pb::UdpExchange(cap, {client, 50003}, {host, 4172})
        .ClientSends(Header(0x86000000, 40, 1))
        .ClientSends(Header(0x86000000, 99, 77));
  });
}

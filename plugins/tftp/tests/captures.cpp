// Crafted captures of the tftp golden tests: a read request with a block
// size option and its transfer from the server's new port, a write request
// in capitals, a request whose mode is not one of TFTP's, and an announced
// endpoint answered with an opcode that is not a transfer packet's.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kServer = pb::Ip("192.0.2.69");

// Read requests whose transfers come from other addresses of the server's
// cluster, each an address pair of its own, so on other workers when there
// are several (tftpthreads).
void TransfersFromElsewhere(pb::Capture& cap) {
  using namespace std::string_literals;
  for (int n = 1; n <= 4; ++n) {
    const pb::Endpoint client{pb::Ip(("10.69.1." + std::to_string(n)).c_str()), 40069};
    const pb::Address mirror = pb::Ip(("192.0.2." + std::to_string(80 + n)).c_str());
    pb::UdpExchange(cap, client, {kServer, 69}).ClientSends(pb::Text("\0\1image.bin\0octet\0"s));
    pb::UdpExchange(cap, client, {mirror, 50069})
        .ServerSends(pb::Text("\0\3\0\1"s "block"))
        .ClientSends(pb::Text("\0\4\0\1"s));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const int failed = pb::WriteCaptureFile(argc, argv, "tftpthreads", TransfersFromElsewhere)) return failed;
  return pb::WriteCaptureFile(argc, argv, "tftp", [](pb::Capture& cap) {
    using namespace std::string_literals;
    const pb::Endpoint reader{pb::Ip("10.69.0.2"), 40069};
    pb::UdpExchange(cap, reader, {kServer, 69}).ClientSends(pb::Text("\0\1report.bin\0octet\0blksize\0"s "16\0"s));
    pb::UdpExchange(cap, reader, {kServer, 50069})
        .ServerSends(pb::Text("\0\3\0\1"s "0123456789abcdef"))
        .ClientSends(pb::Text("\0\4\0\1"s))
        .ServerSends(pb::Text("\0\3\0\2"s "end\n"))
        .ClientSends(pb::Text("\0\4\0\2"s));

    const pb::Endpoint writer{pb::Ip("10.69.0.3"), 40070};
    pb::UdpExchange(cap, writer, {kServer, 69}).ClientSends(pb::Text("\0\2LOG.TXT\0NETASCII\0"s));
    pb::UdpExchange(cap, writer, {kServer, 50070})
        .ServerSends(pb::Text("\0\4\0\0"s))
        .ClientSends(pb::Text("\0\3\0\1"s "log line\n"));

    // Not TFTP: the mode "image", so nothing is announced either.
    const pb::Endpoint image{pb::Ip("10.69.0.4"), 40071};
    pb::UdpExchange(cap, image, {kServer, 69}).ClientSends(pb::Text("\0\1photo.png\0image\0"s));
    pb::UdpExchange(cap, image, {kServer, 50071}).ServerSends(pb::Text("\0\3\0\1"s "data"));

    // An announced endpoint answered with opcode 7 stays unnamed.
    const pb::Endpoint seven{pb::Ip("10.69.0.5"), 40072};
    pb::UdpExchange(cap, seven, {kServer, 69}).ClientSends(pb::Text("\0\1boot.img\0octet\0"s));
    pb::UdpExchange(cap, seven, {kServer, 50072}).ServerSends(pb::Text("\0\7\0\1"s "????"));
  });
}

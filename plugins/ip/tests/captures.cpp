// Crafted captures of the ip plug-in's golden tests: argv[1] is the
// directory the .pcap files go to.
#include <string>

#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

using namespace pktbuild;

int main(int argc, char** argv) {
  const std::string dir = CaptureDirectory(argc, argv);
  if (dir.empty()) return 2;
  // IPv4 headers that do not hold together, between many host pairs: the
  // frames end up grouped by their stack, whichever worker had them.
  Capture cap;
  for (int i = 0; i < 24; ++i) {
    const Address src = Ip("10.9.0." + std::to_string(1 + i));
    const Address dst = Ip("192.0.2." + std::to_string(200 - 3 * i));
    Bytes packet = Ipv4(src, dst, kProtoUdp, Bytes(12, static_cast<uint8_t>(i)));
    if (i % 3 == 0) packet[0] = 0x44;                   // header length under 20 bytes
    if (i % 3 == 1) packet[0] = 0x65;                   // not version 4
    if (i % 3 == 2) packet[2] = 0xFF, packet[3] = 0xFF; // total length past the frame
    cap.AddFrame(Ethernet(MacFor(dst), MacFor(src), kEtherIpv4, packet));
  }
  return cap.WritePcap(dir + "/broken.pcap") ? 0 : 1;
}

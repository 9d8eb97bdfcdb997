// Crafted captures of the red golden test: a device's tunnel on UDP 3400
// and 3401, its TCP 2712 connection, its TLS server name, and near misses.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;

const pb::Address kDevice = pb::Ip("10.60.0.2");
const pb::Address kGateway = pb::Ip("198.51.100.80");

pb::Bytes Tunnel(uint16_t value, size_t size, uint8_t at6 = 0) {
  pb::Bytes p(size, 0x55);
  p[0] = 1;
  p[4] = static_cast<uint8_t>(value >> 8);
  p[5] = static_cast<uint8_t>(value & 0xFF);
  p[6] = at6;
  p[7] = 0;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "red", [](pb::Capture& cap) {
    pb::UdpExchange(cap, {kDevice, 3400}, {kGateway, 3400}).ClientSends(Tunnel(12, 120)).ClientSends(Tunnel(12, 200));
    pb::UdpExchange(cap, {kDevice, 3401}, {kGateway, 3401}).ClientSends(Tunnel(12, 40, 2)).ServerSends(Tunnel(12, 40, 2));
    pb::Bytes hello(24, 'x');
    hello[0] = 3;
    hello[1] = 'A';
    pb::TcpConversation(cap, {kDevice, 50001}, {kGateway, 2712}).Handshake().ClientSends(hello).Close();
    zorv::tls::test::CaptureTlsHandshake(cap, {kDevice, 50002}, {kGateway, 443}, "red_server");
    // Two tunnel values, and a TCP first byte too high after "A".
    pb::UdpExchange(cap, {kDevice, 3402}, {kGateway, 3400}).ClientSends(Tunnel(12, 120)).ClientSends(Tunnel(13, 120));
    hello[0] = 4;
    pb::TcpConversation(cap, {kDevice, 50003}, {kGateway, 2712}).Handshake().ClientSends(hello).Close();
  });
}

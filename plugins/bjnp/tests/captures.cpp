// Crafted captures of the bjnp plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

// A header: magic, device type, command, error, sequence, session, the
// payload length little-endian, then the payload.
std::string Packet(const char* magic, uint8_t device, uint8_t command, const std::string& payload) {
  std::string s(magic, 4);
  s += static_cast<char>(device);
  s += static_cast<char>(command);
  s += std::string("\x00\x00\x00\x01\x00\x00", 6);
  const uint32_t n = static_cast<uint32_t>(payload.size());
  for (int shift = 0; shift <= 24; shift += 8) s += static_cast<char>((n >> shift) & 0xFF);
  return s + payload;
}

}  // namespace

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "bjnp", [](pb::Capture& cap) {
    const pb::Address host = pb::Ip("192.168.1.30");
    const pb::Address printer = pb::Ip("192.168.1.60");
    // Printer discovery on 8611 and its answer; scanner discovery on 8612.
    pb::UdpExchange(cap, {host, 48611}, {printer, 8611})
        .ClientSends(pb::Text(Packet("BJNP", 0x01, 0x01, "")))
        .ServerSends(pb::Text(Packet(
            "BJNP", 0x81, 0x01,
            std::string("\x00\x01\x08\x00\x06\x04", 6) + std::string("\x00\x1e\x8f\x12\x34\x56\xc0\xa8\x01\x3c", 10))));
    pb::UdpExchange(cap, {host, 48612}, {printer, 8612}).ClientSends(pb::Text(Packet("BJNB", 0x02, 0x01, "")));
    // A device-id request with a payload over TCP 8611.
    pb::TcpConversation(cap, {host, 48613}, {printer, 8611})
        .Handshake()
        .ClientSends(pb::Text(Packet("BJNP", 0x01, 0x30, std::string("\x00\x00\x00\x00", 4))))
        .ServerSends(pb::Text(Packet("BJNP", 0x81, 0x30, "MFG:Canon;CMD:BJL,BJRaster3;MDL:MG5700;")))
        .Close();
    // Not BJNP: another magic, a length that disagrees with the packet, and
    // a length in network order (00 00 00 04).
    pb::UdpExchange(cap, {host, 48614}, {printer, 8613}).ClientSends(pb::Text(Packet("MFNX", 0x01, 0x01, "")));
    std::string wrong = Packet("BJNP", 0x01, 0x30, "abcd");
    wrong += "ef";
    pb::UdpExchange(cap, {host, 48615}, {printer, 8614}).ClientSends(pb::Text(wrong));
    std::string network_order = Packet("BJNP", 0x01, 0x30, "abcd");
    network_order.replace(12, 4, std::string("\x00\x00\x00\x04", 4));
    pb::UdpExchange(cap, {host, 48616}, {printer, 8614}).ClientSends(pb::Text(network_order));
  });
}

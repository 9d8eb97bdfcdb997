// Crafted capture of the sccp plug-in's golden test: a Skinny call on 2000
// that announces its media both ways and the media flow itself, Skinny on
// another port, and a first segment of two messages.
#include <string>

#include "pktbuild/capture_main.h"
#include "sccp_wire.h"

namespace {

std::string Be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// An RTP packet of payload type 8 (G.711 A-law silence).
std::string Rtp(uint16_t seq, uint32_t ssrc) {
  return std::string("\x80\x08", 2) + Be16(seq) + Be16(0) + Be16(static_cast<uint16_t>(seq * 160)) +
         Be16(static_cast<uint16_t>(ssrc >> 16)) + Be16(static_cast<uint16_t>(ssrc)) + std::string(160, '\xd5');
}

}  // namespace

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  using namespace sccpwire;
  return pb::WriteCaptureFile(argc, argv, "sccp", [](pb::Capture& cap) {
    const pb::Address phone = pb::Ip("10.8.0.5");
    const pb::Address gateway = pb::Ip("10.8.0.6");
    const pb::Address manager = pb::Ip("192.0.2.40");

    // Call control on 2000 (header version 20): the manager tells the phone
    // to send to the gateway's 24000 (in one segment with a call state
    // message), the phone answers where it receives.
    pb::TcpConversation control(cap, {phone, 51000}, {manager, 2000});
    control.Handshake()
        .ClientSends(pb::Text(KeepAlive(20)))
        .ServerSends(pb::Text(Message(20, 0x100)))
        .ServerSends(pb::Text(Message(20, 0x111, Le32(4) + Le32(1) + Le32(0x2001)) +
                              StartMediaTransmissionV(20, V4(10, 8, 0, 6), 24000)))
        .ClientSends(pb::Text(OpenReceiveChannelAckV(20, V4(10, 8, 0, 5), 23000)))
        .ServerAcks();

    // The media between the two announced endpoints.
    pb::UdpExchange media(cap, {phone, 23000}, {gateway, 24000});
    for (uint16_t seq = 1; seq <= 4; ++seq) {
      media.ClientSends(pb::Text(Rtp(seq, 0x5ccb0001)));
      media.ServerSends(pb::Text(Rtp(static_cast<uint16_t>(seq + 100), 0x5ccb0002)));
    }
    control.Close();

    // Basic header version on another port: keep-alive and its answer.
    pb::TcpConversation(cap, {pb::Ip("10.8.0.9"), 51001}, {manager, 3224})
        .Handshake()
        .ClientSends(pb::Text(KeepAlive()))
        .ServerSends(pb::Text(Message(0, 0x100)))
        .Close();

    // Two messages in the first segment: not taken.
    pb::TcpConversation(cap, {pb::Ip("10.8.0.10"), 51002}, {manager, 2000})
        .Handshake()
        .ClientSends(pb::Text(KeepAlive() + KeepAlive()))
        .Close();
  });
}

// Crafted captures of the h323 plug-in's golden tests: a call whose
// Connect gives the H.245 channel, the H.245 channel that opens the media,
// the media and its control flow, RAS, and what 1720 must not take; and
// calls whose H.245 channel and media lie on hosts other than the
// signalling pair (h323threads, read with several workers too: each
// channel is a pair of its own, so on a worker of its own).
#include <string>

#include "h323_wire.h"
#include "pktbuild/capture_main.h"

namespace {

// An RTP packet of payload type 0 (or an RTCP sender report).
std::string Rtp(uint16_t seq, uint32_t ssrc) {
  std::string p("\x80\x00", 2);
  p += h323wire::Be16(seq);
  p += h323wire::Be16(0) + h323wire::Be16(static_cast<uint16_t>(seq * 160));
  p += h323wire::Be16(static_cast<uint16_t>(ssrc >> 16)) + h323wire::Be16(static_cast<uint16_t>(ssrc));
  return p + std::string(160, '\xd5');
}
std::string SenderReport(uint32_t ssrc) {
  return std::string("\x80\xc8\x00\x06", 4) + h323wire::Be16(static_cast<uint16_t>(ssrc >> 16)) +
         h323wire::Be16(static_cast<uint16_t>(ssrc)) + std::string(20, '\0');
}


// Four calls: caller 10.7.1.N to callee 192.0.2.N on 1720, whose Connect
// announces H.245 on the callee's port 1300; a gateway, 192.0.2.(40+N),
// opens that channel, on which the callee announces its media port 5004;
// a media host, 192.0.2.(60+N), sends one datagram to it, too little for
// RTP to be read without the announcement.
void ThirdHostCalls(pktbuild::Capture& cap) {
  namespace pb = pktbuild;
  using namespace h323wire;
  for (uint8_t n = 1; n <= 4; ++n) {
    const pb::Address caller = pb::Ip(("10.7.1." + std::to_string(n)).c_str());
    const pb::Address callee = pb::Ip(("192.0.2." + std::to_string(n)).c_str());
    const pb::Address gateway = pb::Ip(("192.0.2." + std::to_string(40 + n)).c_str());
    const pb::Address media_host = pb::Ip(("192.0.2." + std::to_string(60 + n)).c_str());
    const std::string callee_bytes = V4(192, 0, 2, n);
    pb::TcpConversation call(cap, {caller, 41720}, {callee, 1720});
    call.Handshake()
        .ClientSends(pb::Text(SetupMessage()))
        .ServerSends(pb::Text(Connect(callee_bytes, 1300)))
        .ClientAcks();
    pb::TcpConversation h245(cap, {gateway, 41721}, {callee, 1300});
    h245.Handshake()
        .ClientSends(pb::Text(TerminalCapabilitySet()))
        .ServerSends(pb::Text(OpenLogicalChannelAck(callee_bytes, 5004)))
        .ClientAcks();
    pb::UdpExchange(cap, {media_host, 49170}, {callee, 5004}).ClientSends(pb::Text(Rtp(1, 0x11223300u + n)));
    h245.Close();
    call.Close();
  }
}

}  // namespace

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  using namespace h323wire;
  if (const int failed = pb::WriteCaptureFile(argc, argv, "h323threads", ThirdHostCalls)) return failed;
  return pb::WriteCaptureFile(argc, argv, "h323", [](pb::Capture& cap) {
    const pb::Address caller = pb::Ip("10.7.0.2");
    const pb::Address callee = pb::Ip("192.0.2.30");
    const std::string callee_bytes = V4(192, 0, 2, 30);

    // Q.931 on 1720: the callee's Connect names its H.245 port 1300.
    pb::TcpConversation call(cap, {caller, 41720}, {callee, 1720});
    call.Handshake()
        .ClientSends(pb::Text(SetupMessage()))
        .ServerSends(pb::Text(Connect(callee_bytes, 1300)))
        .ClientAcks();

    // The H.245 channel: capabilities both ways, then the callee opens its
    // receive channel on 5004 (RTCP on 5005).
    pb::TcpConversation h245(cap, {caller, 41721}, {callee, 1300});
    h245.Handshake()
        .ClientSends(pb::Text(TerminalCapabilitySet()))
        .ServerSends(pb::Text(TerminalCapabilitySet()))
        .ServerSends(pb::Text(OpenLogicalChannelAck(callee_bytes, 5004)))
        .ClientAcks();

    // The media to the callee, and its control flow.
    pb::UdpExchange media(cap, {caller, 49170}, {callee, 5004});
    for (uint16_t seq = 1; seq <= 4; ++seq) media.ClientSends(pb::Text(Rtp(seq, 0x11223344)));
    pb::UdpExchange(cap, {caller, 49171}, {callee, 5005}).ClientSends(pb::Text(SenderReport(0x11223344)));

    h245.Close();
    call.Close();

    // RAS with a gatekeeper, from a NetMeeting client.
    pb::UdpExchange(cap, {caller, 1719}, {pb::Ip("192.0.2.31"), 1719})
        .ClientSends(pb::Text(GatekeeperRequest("NetMeeting")))
        .ServerSends(pb::Text(GatekeeperRequest()));

    // Not TPKT: h323 leaves it to others on 1720.
    pb::TcpConversation(cap, {caller, 41722}, {callee, 1720})
        .Handshake()
        .ClientSends(pb::Text("GET / HTTP/1.1\r\nHost: 192.0.2.30\r\n\r\n"))
        .Close();
  });
}

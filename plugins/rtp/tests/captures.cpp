// Crafted captures of the rtp plug-in's golden tests.
#include "pktbuild/capture_main.h"
#include "rtp_wire.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  using namespace rtpwire;
  return pb::WriteCaptureFile(argc, argv, "rtp", [](pb::Capture& cap) {
    const pb::Address caller = pb::Ip("10.7.0.2");
    const pb::Address callee = pb::Ip("10.7.0.9");

    // Media that no signalling announced, answered from the even port 5004:
    // RTP from the third packet (with SRTP detection: RTP at the tenth); its RTCP flow on 5005 is then named by the
    // companion rule, even with a report the recogniser would not take.
    pb::UdpExchange media(cap, {caller, 6000}, {callee, 5004});
    for (uint16_t i = 0; i < 10; ++i) media.ServerSends(Rtp(10 + i, 160u * i, 0x11223344, Quiet(160)));
    pb::UdpExchange(cap, {callee, 5005}, {caller, 6002}).ClientSends(Rtp(1, 0, 0x11223344, Quiet(8), 0x81, 0xC9));

    // The caller's packets decide here: its own port 7000 is even, so its
    // RTCP on 7001 is named although the answering port is odd.
    pb::UdpExchange initiator(cap, {caller, 7000}, {callee, 5007});
    for (uint16_t i = 0; i < 3; ++i) initiator.ClientSends(Rtp(100 + i, 160u * i, 0x55667788, Quiet(160)));
    pb::UdpExchange(cap, {caller, 7001}, {callee, 5010}).ClientSends(Rtp(1, 0, 0x55667788, Quiet(8), 0x81, 0xC9));

    // Sequence numbers stepping by 4 with rising timestamps: not RTP.
    pb::UdpExchange jumps(cap, {caller, 8000}, {callee, 8002});
    for (uint16_t i = 0; i < 3; ++i) jumps.ClientSends(Rtp(10 + 4 * i, 160u * i, 0x01020304, Quiet(160)));

    // A relay port: three unchanged resends are taken.
    pb::UdpExchange relay(cap, {caller, 40000}, {pb::Ip("10.7.0.30"), 19305});
    for (int i = 0; i < 3; ++i) relay.ClientSends(Rtp(500, 8000, 0x0A0B0C0D, Quiet(60)));

    // Encrypted media: SRTP with "rtp.enable_srtp" at the tenth packet, RTP
    // at the third without; its RTCP on 9001 follows the same name.
    pb::UdpExchange secure(cap, {caller, 9000}, {callee, 9100});
    for (uint16_t i = 0; i < 10; ++i) secure.ClientSends(Rtp(2000 + i, 960u * i, 0x7A7B7C7D, Noise(120, i), 0x80, 0x6F));
    pb::UdpExchange(cap, {caller, 9001}, {callee, 9102}).ClientSends(Rtp(1, 0, 0x7A7B7C7D, Noise(40, 99), 0x80, 0xC8));

    // A DNS query on a high port: not claimed.
    pb::UdpExchange(cap, {caller, 53000}, {callee, 53})
        .ClientSends(pb::Bytes{0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 'w',
                               'w', 'w', 0x00, 0x00, 0x01, 0x00, 0x01});
  });
}

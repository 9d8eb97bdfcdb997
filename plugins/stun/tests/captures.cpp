// Crafted captures of the stun plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"
#include "stun_wire.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  using namespace stunwire;
  return pb::WriteCaptureFile(argc, argv, "stun", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.7.0.2");
    const pb::Address server = pb::Ip("192.0.2.30");

    // A Binding request and its success response on 3478, and the same on a
    // port that only the any-port rule sees.
    pb::UdpExchange(cap, {client, 50100}, {server, 3478})
        .ClientSends(pb::Text(Message(0x0001, Software("zorv test"))))
        .ServerSends(pb::Text(Message(0x0101, XorMapped())));
    pb::UdpExchange(cap, {client, 50101}, {pb::Ip("198.51.100.9"), 19302})
        .ClientSends(pb::Text(Message(0x0001, "")))
        .ServerSends(pb::Text(Message(0x0101, XorMapped())));
    // Classic STUN (no cookie): a Binding request and an error response.
    pb::UdpExchange(cap, {client, 50102}, {pb::Ip("198.51.100.10"), 34780})
        .ClientSends(pb::Text(Classic(0x0001, Attr(0x0003, U32(0)))))
        .ServerSends(pb::Text(Classic(0x0111, Attr(0x0009, U32(0x00000400) + "Bad Request"))));

    // TURN: an allocation, a channel bound to 0x4001, RTP relayed in
    // ChannelData both ways.
    pb::UdpExchange turn(cap, {pb::Ip("10.7.0.3"), 50200}, {server, 3478});
    turn.ClientSends(pb::Text(Message(0x0003, Attr(0x0019, U32(0x11000000)) + Username("alice"))))
        .ServerSends(pb::Text(Message(0x0103, XorMapped())))
        .ClientSends(pb::Text(Message(0x0009, ChannelNumber(0x4001) + XorMapped())))
        .ServerSends(pb::Text(Message(0x0109, "")));
    for (uint16_t i = 0; i < 4; ++i) turn.ClientSends(pb::Text(ChannelData(0x4001, Rtp(100 + i, 8000 + 160u * i))));
    for (uint16_t i = 0; i < 3; ++i)
      turn.ServerSends(pb::Text(ChannelData(0x4001, Rtp(700 + i, 64000 + 160u * i, 0x55667788))));

    // TURN without a channel: RTP in Send and Data indications.
    pb::UdpExchange relay(cap, {pb::Ip("10.7.0.4"), 50300}, {server, 3478});
    relay.ClientSends(pb::Text(Message(0x0003, Attr(0x0019, U32(0x11000000)))))
        .ServerSends(pb::Text(Message(0x0103, XorMapped())));
    for (uint16_t i = 0; i < 4; ++i)
      relay.ClientSends(pb::Text(Message(0x0016, XorMapped() + DataAttr(Rtp(300 + i, 16000 + 160u * i)))));
    for (uint16_t i = 0; i < 3; ++i)
      relay.ServerSends(pb::Text(Message(0x0017, XorMapped() + DataAttr(Rtp(900 + i, 32000 + 160u * i, 0x99AABBCC)))));

    // Malformed but framed: a USERNAME whose length runs far past the
    // message, a DATA attribute cut short.  Named, never read beyond.
    pb::UdpExchange(cap, {client, 50104}, {server, 3478})
        .ClientSends(pb::Text(Message(0x0001, U16(0x0006) + U16(0x0100) + "abcd")))
        .ClientSends(pb::Text(Message(0x0016, U16(0x0013) + U16(0xFFFC) + "RTP?")));
    // Not STUN: text on 3478, a Binding header whose length does not match
    // the datagram on another port.
    pb::UdpExchange(cap, {client, 50105}, {server, 3478}).ClientSends(pb::Text("hello stun server"));
    pb::UdpExchange(cap, {client, 50106}, {pb::Ip("198.51.100.11"), 40000})
        .ClientSends(pb::Text(Message(0x0001, "").substr(0, 2) + U16(4) + Message(0x0001, "").substr(4)));
  });
}

// Crafted captures of the diameter plug-in's golden tests.
#include <string>

#include "diameter_wire.h"
#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  namespace dw = diameter_wire;
  return pb::WriteCaptureFile(argc, argv, "diameter", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.30.0.7");
    const pb::Address server = pb::Ip("192.0.2.38");
    // Capabilities exchange, the answer's AVPs cut across 40-byte
    // segments, then a device watchdog.
    pb::TcpConversation peer(cap, {client, 45100}, {server, 3868});
    peer.Handshake().ClientSends(pb::Text(dw::CapabilitiesRequest()));
    peer.SetMss(40);
    peer.ServerSends(pb::Text(dw::CapabilitiesAnswer())).ClientAcks();
    peer.SetMss(1460);
    peer.ClientSends(pb::Text(dw::Message(0x80, 280, dw::Avp(264, "client.example.net") + dw::Avp(296, "example.net"))))
        .ServerSends(pb::Text(dw::Message(0x00, 280, dw::Avp(268, dw::U32(2001)) + dw::Avp(264, "aaa.example.net"))))
        .Close();
    // An answer that shares its segment with the start of the next
    // message: the answer's values are reported, then the walk ends.
    const std::string next = dw::Message(0x80, 280, dw::Avp(264, "next.example.net"));
    pb::TcpConversation(cap, {client, 45103}, {server, 3868})
        .Handshake()
        .ClientSends(pb::Text(dw::Message(0x80, 280, dw::Avp(264, "peer.example.net"))))
        .ServerSends(pb::Text(dw::Message(0x00, 280, dw::Avp(268, dw::U32(2002))) + next.substr(0, 24)))
        .ServerSends(pb::Text(next.substr(24)))
        .Close();
    // Not Diameter on 3868: a connection that opens with an answer, and one
    // that speaks HTTP.
    pb::TcpConversation(cap, {client, 45101}, {server, 3868})
        .Handshake()
        .ClientSends(pb::Text(dw::CapabilitiesAnswer()))
        .Close();
    pb::TcpConversation(cap, {client, 45102}, {server, 3868})
        .Handshake()
        .ClientSends(pb::Text("GET / HTTP/1.0\r\n\r\n"))
        .Close();
  });
}

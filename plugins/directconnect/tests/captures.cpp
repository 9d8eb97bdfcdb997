// Crafted captures of the directconnect golden tests: a hub login, a
// transfer between clients, a search result datagram, and a text protocol
// that is not Direct Connect's.
#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "directconnect", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.90.0.2");
    const pb::Address hub = pb::Ip("192.0.2.90");
    const pb::Address peer = pb::Ip("198.51.100.90");
    pb::TcpConversation(cap, {client, 49500}, {hub, 411})
        .Handshake()
        .ServerSends(pb::Text("$Lock EXTENDEDPROTOCOL_verlihub Pk=version0.9.8e-r2|$HubName Test hub|"))
        .ClientSends(pb::Text("$Supports UserCommand NoGetINFO NoHello|$Key abc|$ValidateNick alice|"))
        .Close();
    pb::TcpConversation(cap, {client, 49501}, {peer, 412})
        .Handshake()
        .ClientSends(pb::Text("$MyNick alice|$Lock EXTENDEDPROTOCOLABCABCABCABCABCABC Pk=DCPLUSPLUS0.868|"))
        .ServerSends(pb::Text("$MyNick bob|$Lock EXTENDEDPROTOCOLABCABCABCABCABCABC Pk=DCPLUSPLUS0.868|"))
        .Close();
    pb::UdpExchange(cap, {peer, 412}, {client, 49502})
        .ClientSends(pb::Text("$SR bob music\\song.mp3\x05" "4096000 1/3\x05" "Test hub (192.0.2.90:411)|"));
    // Not Direct Connect: "$" commands from a port below 411.
    pb::UdpExchange(cap, {peer, 53}, {client, 49503}).ClientSends(pb::Text("$SR bob x|"));
  });
}

// Crafted captures of the epmap golden tests: a mapper conversation whose
// response (cut across three segments) lists TCP towers, then binds on the
// learnt ports to the directory and Exchange interfaces.
#include <string>

#include "pktbuild/capture_main.h"
#include "rpc_wire.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  using namespace rpcwire;
  return pb::WriteCaptureFile(argc, argv, "epmap", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.1.0.5");
    const pb::Address server = pb::Ip("10.1.0.1");

    // The mapper on 135: bind, bind ack, the map request, and a response
    // with a tower on 49155, one on "any address" port 49160 and a named
    // pipe tower, delivered in three pieces.
    const std::string response = MapResponse({TcpTower(kSamrUuid, 49155, V4(10, 1, 0, 1)),
                                              TcpTower(kMapiUuid, 49160, V4(0, 0, 0, 0)), PipeTower(kSamrUuid)});
    pb::TcpConversation(cap, {client, 49200}, {server, 135})
        .Handshake()
        .ClientSends(pb::Text(Bind(kMapperUuid, 3)))
        .ServerSends(pb::Text(BindAck()))
        .ClientSends(pb::Text(MapRequest()))
        .ServerSends(pb::Text(response.substr(0, 10)))
        .ServerSends(pb::Text(response.substr(10, 70)))
        .ServerSends(pb::Text(response.substr(80)))
        .ClientAcks()
        .Close();

    // Binds on the learnt ports: SAMR, and MAPI with two contexts.
    pb::TcpConversation(cap, {client, 49201}, {server, 49155})
        .Handshake()
        .ClientSends(pb::Text(Bind(kSamrUuid, 1)))
        .ServerSends(pb::Text(BindAck()))
        .Close();
    pb::TcpConversation(cap, {client, 49202}, {server, 49160})
        .Handshake()
        .ClientSends(pb::Text(Bind(kMapiUuid, 0, 2)))
        .ServerSends(pb::Text(BindAck()))
        .Close();

    // SAMR with another major version, and an interface nobody registered.
    pb::TcpConversation(cap, {client, 49203}, {server, 49155})
        .Handshake()
        .ClientSends(pb::Text(Bind(kSamrUuid, 2)))
        .Close();
    pb::TcpConversation(cap, {client, 49204}, {server, 49155})
        .Handshake()
        .ClientSends(pb::Text(Bind("01234567-89ab-cdef-0123-456789abcdef", 1)))
        .Close();

    // Not binds: RPC version 4, and two contexts whose identifiers do not
    // follow each other.
    std::string v4 = Bind(kMapperUuid, 3);
    v4[0] = 4;
    pb::TcpConversation(cap, {client, 49205}, {server, 135}).Handshake().ClientSends(pb::Text(v4)).Close();
    pb::TcpConversation(cap, {client, 49206}, {server, 135})
        .Handshake()
        .ClientSends(pb::Text(Bind(kMapperUuid, 3, 2, 0, 2)))
        .Close();
  });
}

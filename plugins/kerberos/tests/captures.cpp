// Crafted captures of the kerberos golden test: AS exchanges over UDP and
// TCP port 88 and messages that only look like Kerberos.
#include <string>

#include "krb_wire.h"
#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  using namespace krbwire;
  return pb::WriteCaptureFile(argc, argv, "kerberos", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.2.0.5");
    const pb::Address kdc = pb::Ip("10.2.0.1");
    // AS-REQ over UDP answered by KRB-ERROR (pre-authentication required).
    pb::UdpExchange(cap, {client, 50100}, {kdc, 88})
        .ClientSends(pb::Text(KdcRequest()))
        .ServerSends(pb::Text(KrbError()));
    // AS-REQ over TCP after its record mark; then TGS-REQ.
    pb::TcpConversation(cap, {client, 50101}, {kdc, 88})
        .Handshake()
        .ClientSends(pb::Text(Framed(KdcRequest())))
        .ServerSends(pb::Text(Framed(KrbError())))
        .Close();
    pb::TcpConversation(cap, {client, 50102}, {kdc, 88})
        .Handshake()
        .ClientSends(pb::Text(Framed(KdcRequest(12, 12))))
        .Close();
    // Not Kerberos: AS-REQ tag with TGS-REQ type, pvno 4, a datagram cut
    // inside the header.
    pb::UdpExchange(cap, {client, 50103}, {kdc, 88}).ClientSends(pb::Text(KdcRequest(10, 12)));
    pb::UdpExchange(cap, {client, 50104}, {kdc, 88}).ClientSends(pb::Text(KdcRequest(10, 10, 4)));
    pb::UdpExchange(cap, {client, 50105}, {kdc, 88}).ClientSends(pb::Text(KdcRequest().substr(0, 12)));
  });
}

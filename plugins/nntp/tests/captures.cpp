// Crafted captures of the nntp golden test: a welcome that names a
// provider; a welcome of an unknown server followed by GROUP; a refusing
// server (502); a client that opens with MODE READER; TLS handshakes with
// a provider's server name on 443 and with an unknown name on 563.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

pb::Bytes Wire(const t::Bytes& s) { return pb::Bytes(s.begin(), s.end()); }

const pb::Address kClient = pb::Ip("10.7.0.2");
const pb::Address kServer = pb::Ip("192.0.2.119");

void TlsHandshake(pb::Capture& cap, uint16_t client_port, uint16_t port, const char* name) {
  pb::TcpConversation c(cap, {kClient, client_port}, {kServer, port});
  const t::Bytes hello = t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, name}}))));
  const t::Bytes flight = t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""));
  c.Handshake().ClientSends(Wire(hello)).ServerSends(Wire(flight)).ClientAcks().Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "nntp", [](pb::Capture& cap) {
    pb::TcpConversation(cap, {kClient, 50001}, {kServer, 119})
        .Handshake()
        .ServerSends(pb::Text("200 news.giganews.com NNRP Service Ready - posting allowed\r\n"))
        .ClientSends(pb::Text("MODE READER\r\n"))
        .ServerSends(pb::Text("200 posting allowed\r\n"))
        .Close();

    pb::TcpConversation(cap, {kClient, 50002}, {kServer, 119})
        .Handshake()
        .ServerSends(pb::Text("201 news.example.net InterNetNews NNRP server ready (no posting)\r\n"))
        .ClientSends(pb::Text("GROUP comp.lang.c\r\n"))
        .ServerSends(pb::Text("211 1234 3000234 3002322 comp.lang.c\r\n"))
        .Close();

    pb::TcpConversation(cap, {kClient, 50003}, {kServer, 119})
        .Handshake()
        .ServerSends(pb::Text("502 access denied\r\n"))
        .Close();

    // Any port: a known welcome on a high port.
    pb::TcpConversation(cap, {kClient, 50004}, {kServer, 7119})
        .Handshake()
        .ServerSends(pb::Text("200 news.usenetserver.com ready\r\n"))
        .ClientSends(pb::Text("AUTHINFO USER someone\r\n"))
        .Close();

    TlsHandshake(cap, 50005, 443, "ssl-eu.astraweb.com");
    TlsHandshake(cap, 50006, 563, "news.example.org");
  });
}

// Crafted captures of the snapchat golden test: a client resolves the
// service's server name (two addresses); that client's next TCP 443
// connection to the first address is SNAPCHAT, while the second address,
// another port and another client are not; later the app's User-Agent and
// TLS handshakes naming the two servers.
#include <string>

#include "pktbuild/dns_wire.h"
#include "pktbuild/capture_main.h"
#include "pktbuild/tls_conversations.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.24.0.2");
const pb::Address kOtherClient = pb::Ip("10.24.0.3");
const pb::Address kResolver = pb::Ip("10.24.0.53");
const pb::Address kFirst = pb::Ip("198.51.100.60");
const pb::Address kSecond = pb::Ip("198.51.100.61");

// A TLS hello without a server name, so that nothing but the learnt rule
// can name the connection.
void Anonymous(pb::Capture& cap, const pb::Address& client, uint16_t port, const pb::Address& server,
               uint16_t server_port) {
  const t::Bytes hello = t::RecordBytes(22, t::Message(1, t::ClientHelloBody("")));
  pb::TcpConversation(cap, {client, port}, {server, server_port})
      .Handshake()
      .ClientSends(t::WireBytes(hello))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "snapchat", [](pb::Capture& cap) {
    using namespace dnswire;
    pb::UdpExchange(cap, {kClient, 5353 + 1000}, {kResolver, 53})
        .ClientSends(pb::Text(QueryFor(0x5c01, "app.snapchat.com")))
        .ServerSends(pb::Text(ResponseFor(0x5c01, "app.snapchat.com",
                                          {Record(Pointer(12), kA, V4(198, 51, 100, 60)),
                                           Record(Pointer(12), kA, V4(198, 51, 100, 61))})));
    cap.Advance(100000);
    Anonymous(cap, kClient, 50001, kFirst, 443);
    Anonymous(cap, kClient, 50002, kSecond, 443);
    Anonymous(cap, kClient, 50003, kFirst, 8443);
    Anonymous(cap, kOtherClient, 50004, kFirst, 443);
    // The rule lasts 30 seconds after its last use.
    cap.Advance(31000000);
    Anonymous(cap, kClient, 50005, kFirst, 443);

    pb::TcpConversation(cap, {kClient, 50010}, {pb::Ip("203.0.113.60"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET /bq/stories HTTP/1.1\r\nHost: api.example.net\r\n"
                              "User-Agent: Snapchat/10.65.5.0 (iPhone9,3; iOS 12.1)\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();
    t::ServerNameHandshake(cap, 50011, "203.0.113.61", "app.snapchat.com");
    t::ServerNameHandshake(cap, 50012, "203.0.113.62", "gcp.api.snapchat.com");
  });
}

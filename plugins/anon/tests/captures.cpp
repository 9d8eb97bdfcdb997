// Crafted captures of the anon golden test: Tor link handshakes (made-up
// server and certificate names, no session id), ordinary handshakes that
// come close (a made-up looking server name with an ordinary certificate,
// a session id, a certificate naming the requested server), a directory
// request, and connections to a directory authority's ports and to
// another of its ports.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/tls_wire.h"

namespace {

namespace pb = pktbuild;
using namespace zorv::tls::test;

const pb::Address kClient = pb::Ip("10.80.1.2");
const pb::Address kRelay = pb::Ip("198.51.100.100");
const pb::Address kAuthority = pb::Ip("171.25.193.9");

pb::Bytes Wire(const Bytes& s) { return pb::Bytes(s.begin(), s.end()); }

struct Handshake {
  std::string server_name = "www.q5v7xkcd3mrt.com";
  Bytes client_session;  // empty: none
  Bytes server_session;
  std::string subject = "www.hg3nbd4rt6wq.net";
  std::string issuer = "www.m2ctz5kyaqpo.com";
  bool ordinary_certificate = false;
};

void Link(pb::Capture& cap, uint16_t port, const Handshake& h) {
  const Bytes sni = h.server_name.empty() ? Bytes() : SniExtension({{0, h.server_name}});
  const Bytes hello = RecordBytes(22, Message(1, ClientHelloBody(sni + Extension(10, U16(2) + U16(29)), h.client_session)));
  CertFields fields;
  if (!h.ordinary_certificate) {
    fields.subject = Name({{kOidCn, h.subject}});
    fields.issuer = Name({{kOidCn, h.issuer}});
    fields.extensions = "";
  }
  const Bytes flight = RecordBytes(22, Message(2, ServerHelloBody("", h.server_session)) +
                                           Message(11, CertificateBody({Certificate(fields)})) + Message(14, ""));
  pb::TcpConversation(cap, {kClient, port}, {kRelay, 9001})
      .Handshake()
      .ClientSends(Wire(hello))
      .ServerSends(Wire(flight))
      .ClientAcks()
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "anon", [](pb::Capture& cap) {
    Link(cap, 50001, Handshake());
    Handshake no_name;
    no_name.server_name.clear();
    Link(cap, 50002, no_name);
    // An ordinary site whose first label looks made up.
    Handshake ordinary;
    ordinary.server_name = "www.abcdefgh.com";
    ordinary.ordinary_certificate = true;
    Link(cap, 50003, ordinary);
    Handshake resumed;
    resumed.client_session = Random('c');
    Link(cap, 50004, resumed);
    Handshake server_session;
    server_session.server_session = Random('s');
    Link(cap, 50005, server_session);
    Handshake named;
    named.server_name = "www.hg3nbd4rt6wq.net";
    Link(cap, 50006, named);
    Handshake too_long;
    too_long.server_name = "www." + std::string(26, 'k') + ".com";
    Link(cap, 50007, too_long);
    // A directory document over HTTP, and the authority's ports.
    pb::TcpConversation(cap, {kClient, 50010}, {kRelay, 80})
        .Handshake()
        .ClientSends(pb::Text("GET /tor/server/authority.z HTTP/1.0\r\nHost: 198.51.100.100\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();
    pb::TcpConversation(cap, {kClient, 50011}, {kAuthority, 443}).Handshake().ClientSends(pb::Text("hello")).Close();
    pb::TcpConversation(cap, {kClient, 50012}, {kAuthority, 80}).Handshake().ClientSends(pb::Text("hello")).Close();
    pb::TcpConversation(cap, {kClient, 50013}, {kAuthority, 8080}).Handshake().ClientSends(pb::Text("hello")).Close();
  });
}

// Crafted captures of the xmpp plug-in's golden test: a client stream with
// messages and presence, STARTTLS followed by a TLS handshake, a server
// stream, a stream on another port, and a connection on 5222 that is not
// XMPP.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

using namespace pktbuild;
namespace t = zorv::tls::test;

const char* const kClient = "10.20.0.5";
const char* const kServer = "198.51.100.10";

Bytes Wire(const t::Bytes& s) { return Bytes(s.begin(), s.end()); }

std::string ClientHeader(const std::string& domain) {
  return "<?xml version='1.0'?><stream:stream to='" + domain +
         "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";
}
std::string ServerHeader(const std::string& domain, const std::string& id) {
  return "<?xml version='1.0'?><stream:stream from='" + domain + "' id='" + id +
         "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";
}

}  // namespace

int main(int argc, char** argv) {
  return WriteCaptureFile(argc, argv, "xmpp", [](Capture& cap) {
    // A client session on 5222: presence, a message split over two
    // segments, the answer and the contact's empty presence.
    {
      const std::string message =
          "<message from='juliet@example.com/balcony' to='romeo@example.net' id='ktx72v49' type='chat'>"
          "<body>Art thou not Romeo, and a Montague?</body></message>";
      TcpConversation(cap, {Ip(kClient), 50001}, {Ip(kServer), 5222})
          .Handshake()
          .ClientSends(Text(ClientHeader("example.com")))
          .ServerSends(Text(ServerHeader("example.com", "c2s_4711") +
                            "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>"))
          .ClientSends(Text("<presence id='pres1'><show>chat</show><status>In the garden</status></presence>"))
          .ClientSends(Text(message.substr(0, 60)))
          .ClientSends(Text(message.substr(60)))
          .ServerSends(Text("<message from='romeo@example.net/orchard' to='juliet@example.com/balcony' "
                            "id='m2' type='chat'><body>Neither, fair saint.</body></message>"))
          .ServerSends(Text("<presence from='romeo@example.net/orchard' type='unavailable'/>"))
          .ClientAcks()
          .Close();
    }
    // STARTTLS, then the TLS handshake: SSL inside XMPP, XMPP current.
    {
      const t::Bytes hello = t::RecordBytes(
          22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, "example.com"}}) + t::Extension(23, "") +
                                              t::Extension(10, t::U16(4) + t::U16(29) + t::U16(23)))));
      const t::Bytes flight = t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) +
                                                      t::Message(11, t::CertificateBody({t::Certificate()})) +
                                                      t::Message(14, ""));
      TcpConversation(cap, {Ip(kClient), 50002}, {Ip(kServer), 5222})
          .Handshake()
          .ClientSends(Text(ClientHeader("example.com")))
          .ServerSends(Text(ServerHeader("example.com", "c2s_4712") +
                            "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/>"
                            "</starttls></stream:features>"))
          .ClientSends(Text("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"))
          .ServerSends(Text("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"))
          .ClientSends(Wire(hello))
          .ServerSends(Wire(flight))
          .ClientAcks()
          .Close();
    }
    // A server-to-server stream on 5269.
    TcpConversation(cap, {Ip("203.0.113.7"), 50003}, {Ip(kServer), 5269})
        .Handshake()
        .ClientSends(Text("<stream:stream xmlns='jabber:server' xmlns:stream='http://etherx.jabber.org/streams' "
                          "xmlns:db='jabber:server:dialback' from='im.example.org' to='example.com' version='1.0'>"))
        .ServerSends(Text("<stream:stream xmlns='jabber:server' xmlns:stream='http://etherx.jabber.org/streams' "
                          "from='example.com' id='s2s_99' to='im.example.org' version='1.0'>"))
        .Close();
    // A client stream on another port, with a roster query.
    TcpConversation(cap, {Ip(kClient), 50004}, {Ip("192.0.2.80"), 8010})
        .Handshake()
        .ClientSends(Text(ClientHeader("chat.example.org")))
        .ServerSends(Text(ServerHeader("chat.example.org", "c2s_1")))
        .ClientSends(Text("<iq type='get' id='roster_1'><query xmlns='jabber:iq:roster'/></iq>"))
        .Close();
    // Not XMPP on 5222.
    TcpConversation(cap, {Ip(kClient), 50005}, {Ip(kServer), 5222})
        .Handshake()
        .ClientSends(Text("HELLO there\r\n"))
        .ServerSends(Text("<html>no</html>\r\n"))
        .Close();
  });
}

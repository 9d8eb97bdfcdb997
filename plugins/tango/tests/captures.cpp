// Crafted capture of the tango plug-in's golden test: UDP registrations,
// the service tag, an echoed token and its negatives, the tag on TCP port
// 443 split over two segments, a TLS handshake that the tag test leaves
// to TLS, web requests by host (with its port) and user agent, and an
// XMPP stream to the service's domain.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

pb::Bytes Wire(const t::Bytes& s) { return pb::Bytes(s.begin(), s.end()); }

const pb::Address kPhone = pb::Ip("10.40.0.9");
const pb::Address kServer = pb::Ip("54.230.10.77");

const std::string kTagged = std::string("\x00\x10\x00\x01\x02\x03\x04", 7) + "TANGO2222" + std::string("\x00\x00\x00\x08", 4);

void Get(pb::Capture& cap, uint16_t port, const std::string& headers) {
  pb::TcpConversation(cap, {kPhone, port}, {kServer, 80})
      .Handshake()
      .ClientSends(pb::Text("GET /api/v1/status HTTP/1.1\r\n" + headers + "\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "tango", [](pb::Capture& cap) {
    // UDP: the two registrations and the tag.
    pb::UdpExchange(cap, {kPhone, 53001}, {kServer, 8000})
        .ClientSends(pb::Text("uid=" + std::string(32, 'f') + "&actid=51&ver=3.4"));
    pb::UdpExchange(cap, {kPhone, 53002}, {kServer, 8001}).ClientSends(pb::Text("actid=51&ver=3.4"));
    pb::UdpExchange(cap, {kPhone, 53003}, {kServer, 8002}).ClientSends(pb::Text(kTagged));
    // The echo: a token answered by the same 15 bytes, by 15 other bytes,
    // and a 16-byte token.
    pb::UdpExchange(cap, {kPhone, 53004}, {kServer, 8003})
        .ClientSends(pb::Text("k7Qm2ZpX9aLr4Tn"))
        .ServerSends(pb::Text("k7Qm2ZpX9aLr4Tn"));
    pb::UdpExchange(cap, {kPhone, 53005}, {kServer, 8003})
        .ClientSends(pb::Text("k7Qm2ZpX9aLr4Tn"))
        .ServerSends(pb::Text("k7Qm2ZpX9aLr4Tm"));
    pb::UdpExchange(cap, {kPhone, 53006}, {kServer, 8003})
        .ClientSends(pb::Text("k7Qm2ZpX9aLr4Tn0"))
        .ServerSends(pb::Text("k7Qm2ZpX9aLr4Tn0"));
    // The 42-byte form of the uid registration: not the service's.
    pb::UdpExchange(cap, {kPhone, 53007}, {kServer, 8004})
        .ClientSends(pb::Text("uid=" + std::string(31, 'f') + "&actid=51"));

    // TCP port 443: the tag over two segments, and a TLS handshake.
    pb::TcpConversation(cap, {kPhone, 53101}, {kServer, 443})
        .Handshake()
        .ClientSends(pb::Text(kTagged.substr(0, 9)))
        .ClientSends(pb::Text(kTagged.substr(9)))
        .Close();
    pb::TcpConversation(cap, {kPhone, 53102}, {kServer, 443})
        .Handshake()
        .ClientSends(Wire(t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, "api.tango.me"}}))))))
        .ServerSends(Wire(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""))))
        .Close();

    // The web: a host under the domain with the port 8080 suffix, the bare
    // domain (only its subdomains are the service's), the user agent.
    Get(cap, 53201, "Host: cdn.tango.me:8080\r\n");
    Get(cap, 53202, "Host: tango.me:8080\r\n");
    Get(cap, 53203, "Host: api.example.org\r\nUser-Agent: Tango/3.4.81 Android\r\n");

    // XMPP to the service's domain.
    pb::TcpConversation(cap, {kPhone, 53301}, {kServer, 5222})
        .Handshake()
        .ClientSends(pb::Text("<?xml version='1.0'?><stream:stream to='xmpp.tangome.com' xmlns='jabber:client' "
                              "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>"))
        .ServerSends(pb::Text("<?xml version='1.0'?><stream:stream from='xmpp.tangome.com' id='77' "
                              "xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>"))
        .Close();
  });
}

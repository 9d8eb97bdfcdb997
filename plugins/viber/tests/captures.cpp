// Crafted capture of the viber plug-in's golden test: the client's TCP
// framing on the service port and on another port, UDP flows scored by
// their messages (two exact messages, a port echo, one that never has an
// exact message), the web and TLS hosts, and two download redirects whose
// targets are learnt: a request for the redirected path is VIBER, one for
// another path on the other learnt host is not.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

pb::Bytes Wire(const t::Bytes& s) { return pb::Bytes(s.begin(), s.end()); }

std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

std::string Datagram(uint16_t type, size_t size, uint16_t sub = 0, size_t port_at = 0, uint16_t port = 0) {
  std::string d(size, '\x5c');
  d.replace(2, 2, Le16(type));
  d.replace(4, 2, Le16(sub));
  if (port_at) d.replace(port_at, 2, Le16(port));
  return d;
}

std::string Framing(const std::string& body) {
  return Le16(static_cast<uint16_t>(8 + body.size())) + std::string(4, '\0') + "\xfc\xff" + body;
}

void Redirect(pb::Capture& cap, const pb::Address& phone, uint16_t port, const std::string& target) {
  pb::TcpConversation(cap, {phone, port}, {pb::Ip("54.165.20.11"), 80})
      .Handshake()
      .ClientSends(pb::Text("GET /download.php?id=91 HTTP/1.1\r\nHost: share.viber.com\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n"))
      .ClientAcks()
      .Close();
}

void Get(pb::Capture& cap, const pb::Address& phone, uint16_t port, const pb::Address& server, const std::string& host,
         const std::string& uri) {
  pb::TcpConversation(cap, {phone, port}, {server, 80})
      .Handshake()
      .ClientSends(pb::Text("GET " + uri + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "viber", [](pb::Capture& cap) {
    const pb::Address phone = pb::Ip("10.9.0.7");
    const pb::Address server = pb::Ip("52.0.252.10");

    // Two download redirects: each target host is learnt for one request.
    // The download host shares the share site's address, so that the
    // requests meet the learnt rules on the same worker whatever the
    // number of workers (another worker learns them soon, not at a fixed
    // frame).
    const pb::Address files = pb::Ip("54.165.20.11");
    Redirect(cap, phone, 42020, "http://dl1.viber-media.example/files/91.jpg");
    Redirect(cap, phone, 42021, "http://dl2.viber-media.example/files/92.jpg");
    // A redirect to a secure URL and one to a pattern teach nothing.
    Redirect(cap, phone, 42022, "https://dl3.viber-media.example/files/93.jpg");
    Redirect(cap, phone, 42023, "http://*/files/94.jpg");
    // Framing on 5242 and on a port of no rule of its own; a first message
    // one byte longer than its length field says is not.
    pb::TcpConversation(cap, {phone, 42001}, {server, 5242})
        .Handshake()
        .ClientSends(pb::Text(Framing("\x01\x02\x03\x04")))
        .ServerSends(pb::Text(std::string(20, '\x21')))
        .Close();
    pb::TcpConversation(cap, {phone, 42002}, {server, 7985})
        .Handshake()
        .ClientSends(pb::Text(Framing("\x05\x06\x07\x08")))
        .Close();
    pb::TcpConversation(cap, {phone, 42003}, {server, 5242})
        .Handshake()
        .ClientSends(pb::Text(Framing("\x05\x06\x07\x08") + "x"))
        .Close();

    // Two exact messages (type 3, then type 9, both 12 bytes).
    pb::UdpExchange(cap, {phone, 40001}, {server, 5243})
        .ClientSends(pb::Text(Datagram(3, 12)))
        .ServerSends(pb::Text(Datagram(9, 12)))
        .ClientSends(pb::Text(std::string(80, '\x01')));
    // A type-12 message that carries the destination port: named at once.
    pb::UdpExchange(cap, {phone, 40002}, {server, 9785})
        .ClientSends(pb::Text(Datagram(12, 20, 4, 18, 9785)))
        .ServerSends(pb::Text(std::string(60, '\x02')));
    // Five plausible datagrams, no exact one: given up.
    pb::UdpExchange udp(cap, {phone, 40003}, {server, 5243});
    for (int i = 0; i < 3; ++i) {
      udp.ClientSends(pb::Text(Datagram(0x0380, 30)));
      udp.ServerSends(pb::Text(Datagram(0x0480, 30)));
    }
    // The same sizes with a type of no row: never accepted.
    pb::UdpExchange(cap, {phone, 40004}, {server, 5243})
        .ClientSends(pb::Text(Datagram(5, 12)))
        .ServerSends(pb::Text(Datagram(3, 12)));

    // Web and TLS hosts, and the client's User-Agent elsewhere.
    Get(cap, phone, 42010, pb::Ip("52.0.252.20"), "www.viber.com", "/en/");
    pb::TcpConversation(cap, {phone, 42011}, {pb::Ip("52.0.252.21"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET /v1/config HTTP/1.1\r\nHost: api.example.org\r\nUser-Agent: Viber/6.5.1\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
        .Close();
    pb::TcpConversation(cap, {phone, 42012}, {pb::Ip("52.0.252.22"), 443})
        .Handshake()
        .ClientSends(
            Wire(t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, "media.viber.com"}}))))))
        .ServerSends(Wire(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""))))
        .Close();

    Get(cap, phone, 42030, files, "dl1.viber-media.example", "/files/91.jpg");
    Get(cap, phone, 42031, files, "dl2.viber-media.example", "/index.html");
    Get(cap, phone, 42032, files, "dl3.viber-media.example", "/files/93.jpg");
    Get(cap, phone, 42033, files, "other.example", "/files/94.jpg");
  });
}

// Crafted capture of the citrixonline plug-in's golden test: "JEDI re"
// split over two segments on TCP 8200, whole on 443 and on UDP 8200, a TLS
// connection to 443 named by its server name, the web hosts and the Jedi
// URL, and UDP token openings: the right one and its refused variants.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

pb::Bytes Wire(const t::Bytes& s) { return pb::Bytes(s.begin(), s.end()); }

std::string Datagram(size_t size, uint8_t b17, uint8_t b18, char token) {
  std::string d(size, '\x33');
  d.replace(2, 15, std::string(15, token));
  d[17] = static_cast<char>(b17);
  d[18] = static_cast<char>(b18);
  return d;
}

void Get(pb::Capture& cap, const pb::Address& pc, uint16_t port, const std::string& host, const std::string& uri) {
  pb::TcpConversation(cap, {pc, port}, {pb::Ip("216.115.208.10"), 80})
      .Handshake()
      .ClientSends(pb::Text("GET " + uri + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
      .Close();
}

// Opening, answer and repeat; `answer` and `repeat` vary the last two.
void Opening(pb::Capture& cap, const pb::Address& pc, uint16_t port, size_t first, const std::string& answer,
             const std::string& repeat) {
  pb::UdpExchange(cap, {pc, port}, {pb::Ip("216.115.209.20"), 3478})
      .ClientSends(pb::Text(Datagram(first, 0, 0, 'o')))
      .ServerSends(pb::Text(answer))
      .ClientSends(pb::Text(repeat))
      .ClientSends(pb::Text(std::string(120, '\x44')));
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "citrixonline", [](pb::Capture& cap) {
    const pb::Address pc = pb::Ip("10.20.0.8");
    const pb::Address server = pb::Ip("216.115.208.30");

    pb::TcpConversation(cap, {pc, 43001}, {server, 8200})
        .Handshake()
        .ClientSends(pb::Text("JEDI"))
        .ClientSends(pb::Text(" re 1.2\r\n"))
        .ServerSends(pb::Text("JEDI ok\r\n"))
        .Close();
    pb::TcpConversation(cap, {pc, 43002}, {server, 443})
        .Handshake()
        .ClientSends(pb::Text("JEDI re 1.2\r\n"))
        .Close();
    pb::UdpExchange(cap, {pc, 43003}, {server, 8200}).ClientSends(pb::Text("JEDI re 1.2\r\n"));
    // Another greeting on 8200 is not the channel.
    pb::TcpConversation(cap, {pc, 43004}, {server, 8200})
        .Handshake()
        .ClientSends(pb::Text("JEDI rx 1.2\r\n"))
        .Close();
    pb::TcpConversation(cap, {pc, 43005}, {server, 443})
        .Handshake()
        .ClientSends(Wire(
            t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, "global.citrixonline.com"}}))))))
        .ServerSends(Wire(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""))))
        .Close();

    Get(cap, pc, 43010, "global.gotomeeting.com", "/join/123456789");
    Get(cap, pc, 43011, "www.gotowebinar.com", "/register/1");
    Get(cap, pc, 43012, "www.gotomypc.com", "/");
    Get(cap, pc, 43013, "www.citrixonline.com", "/");
    Get(cap, pc, 43014, "216.115.208.10", "/Jedi?request=connect&id=5");

    // The token exchange, then its refused variants.
    Opening(cap, pc, 50001, 169, Datagram(20, 0, 0, 'k'), Datagram(48, 0, 1, 'k'));
    Opening(cap, pc, 50002, 157, Datagram(36, 0, 0, 'k'), Datagram(48, 0, 1, 'k'));
    Opening(cap, pc, 50003, 158, Datagram(20, 0, 0, 'k'), Datagram(48, 0, 1, 'k'));
    Opening(cap, pc, 50004, 169, Datagram(19, 0, 0, 'k'), Datagram(48, 0, 1, 'k'));
    Opening(cap, pc, 50005, 169, Datagram(20, 0, 0, 'k'), Datagram(48, 0, 0, 'k'));
    std::string other_token = Datagram(48, 0, 1, 'k');
    other_token[16] = 'l';
    Opening(cap, pc, 50006, 169, Datagram(20, 0, 0, 'k'), other_token);
  });
}

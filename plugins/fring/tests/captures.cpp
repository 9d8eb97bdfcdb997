// Crafted capture of the fring plug-in's golden test: the UDP message
// sequences (probes then the announce, a kept probe repeated and echoed,
// the media message) and their negatives, the TCP opening message and a
// longer one, web requests by host, template URL and user agent, and a
// TLS handshake with a service name.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

pb::Bytes Wire(const t::Bytes& s) { return pb::Bytes(s.begin(), s.end()); }

// `head`, filler up to `size` bytes, byte 6 set to `six`.
pb::Bytes Message(const std::string& head, size_t size, char six) {
  std::string s = head;
  s.resize(size, '\x11');
  s[6] = six;
  return pb::Text(s);
}

const pb::Address kPhone = pb::Ip("10.50.0.3");
const pb::Address kRelay = pb::Ip("82.166.36.20");
const std::string kProbe = "PL" + std::string("\x5A\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10);

void Get(pb::Capture& cap, uint16_t port, const std::string& uri, const std::string& headers) {
  pb::TcpConversation(cap, {kPhone, port}, {pb::Ip("82.166.36.30"), 80})
      .Handshake()
      .ClientSends(pb::Text("GET " + uri + " HTTP/1.1\r\n" + headers + "\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "fring", [](pb::Capture& cap) {
    // Probes both ways, then the announce as the opener's second datagram.
    pb::UdpExchange(cap, {kPhone, 54001}, {kRelay, 5000})
        .ClientSends(pb::Text("P"))
        .ServerSends(pb::Text("E"))
        .ClientSends(Message("A", 58, 0x04))
        .ServerSends(Message("A", 58, 0x04));
    // A kept probe sent again, and one echoed by the far side.
    pb::UdpExchange(cap, {kPhone, 54002}, {kRelay, 5001}).ClientSends(pb::Text(kProbe)).ClientSends(pb::Text(kProbe));
    pb::UdpExchange(cap, {kPhone, 54003}, {kRelay, 5002})
        .ClientSends(pb::Text(kProbe))
        .ServerSends(pb::Text("EL" + kProbe.substr(2)));
    // The media message at once.
    pb::UdpExchange(cap, {kPhone, 54004}, {kRelay, 5003}).ClientSends(Message("\x41\x98", 134, 0x3C));
    // Negatives: a probe repeated with one byte changed, an 18-byte probe,
    // an announce as the first datagram, a first byte 'X'.
    pb::UdpExchange(cap, {kPhone, 54005}, {kRelay, 5004})
        .ClientSends(pb::Text(kProbe))
        .ClientSends(pb::Text(kProbe.substr(0, 11) + "\x7F"));
    pb::UdpExchange(cap, {kPhone, 54006}, {kRelay, 5005}).ClientSends(Message("PL", 18, 0x00));
    pb::UdpExchange(cap, {kPhone, 54007}, {kRelay, 5006}).ClientSends(Message("A", 58, 0x04));
    pb::UdpExchange(cap, {kPhone, 54008}, {kRelay, 5007}).ClientSends(pb::Text("XL0123"));

    // TCP: the 27-byte opening and a 28-byte one.
    pb::TcpConversation(cap, {kPhone, 54101}, {kRelay, 443})
        .Handshake()
        .ClientSends(Message(std::string("\x01\x00\x05\x02", 4), 27, 0x00))
        .Close();
    pb::TcpConversation(cap, {kPhone, 54102}, {kRelay, 443})
        .Handshake()
        .ClientSends(Message(std::string("\x01\x00\x05\x02", 4), 28, 0x00))
        .Close();

    // The web: the configuration host with its port, the registration
    // template (77 bytes) and one a byte short, the user agent.
    Get(cap, 54201, "/client/config", "Host: config.fring.com:8080\r\n");
    Get(cap, 54202, "/skypePTT/template/regUserReqEnE.xml?data=" + std::string(35, 'q'), "Host: 82.166.36.30\r\n");
    Get(cap, 54203, "/skypePTT/template/regUserReqEnE.xml?data=" + std::string(34, 'q'), "Host: 82.166.36.30\r\n");
    Get(cap, 54204, "/status", "Host: api.example.org\r\nUser-Agent: Fring/4.2 iPhone\r\n");

    // TLS with a service name.
    pb::TcpConversation(cap, {kPhone, 54301}, {pb::Ip("82.166.36.31"), 443})
        .Handshake()
        .ClientSends(Wire(t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, "im.fring.com"}}))))))
        .ServerSends(Wire(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""))))
        .Close();
  });
}

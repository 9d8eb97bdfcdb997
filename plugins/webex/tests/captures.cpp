// Crafted capture of the webex plug-in's golden test: media handshakes on
// UDP port 9000 (answered, answered too late, wrong sizes and end bytes,
// another port), web requests by host and user agent, and TLS handshakes
// to sharing and other servers of the service.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

pb::Bytes Wire(const t::Bytes& s) { return pb::Bytes(s.begin(), s.end()); }
pb::Bytes Raw(const char* bytes, size_t n) { return pb::Text(std::string(bytes, n)); }

const pb::Address kLaptop = pb::Ip("10.30.0.5");
const pb::Address kMediaServer = pb::Ip("62.109.225.40");

const char kHello[] = "\x01\x00\x5A\x11\x22\x33\x44\x01";
const char kAnswer[] = "\x02\x00\x5A\x11\x22\x33\x44\x01";

void Get(pb::Capture& cap, uint16_t port, const char* server, const std::string& headers) {
  pb::TcpConversation(cap, {kLaptop, port}, {pb::Ip(server), 80})
      .Handshake()
      .ClientSends(pb::Text("GET /meet/join HTTP/1.1\r\n" + headers + "\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
      .Close();
}

void Hello(pb::Capture& cap, uint16_t port, const char* server, const std::string& name) {
  pb::TcpConversation(cap, {kLaptop, port}, {pb::Ip(server), 443})
      .Handshake()
      .ClientSends(Wire(t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, name}}))))))
      .ServerSends(Wire(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""))))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "webex", [](pb::Capture& cap) {
    // The media handshake, then media.
    pb::UdpExchange(cap, {kLaptop, 52001}, {kMediaServer, 9000})
        .ClientSends(Raw(kHello, 8))
        .ServerSends(Raw(kAnswer, 8))
        .ClientSends(pb::Text(std::string(120, '\x3C')));
    // The hello sent twice before the answer still counts.
    pb::UdpExchange(cap, {kLaptop, 52002}, {kMediaServer, 9000})
        .ClientSends(Raw(kHello, 8))
        .ClientSends(Raw(kHello, 8))
        .ServerSends(Raw(kAnswer, 8));
    // Three hellos: the third is refused and the answer comes too late.
    pb::UdpExchange(cap, {kLaptop, 52003}, {kMediaServer, 9000})
        .ClientSends(Raw(kHello, 8))
        .ClientSends(Raw(kHello, 8))
        .ClientSends(Raw(kHello, 8))
        .ServerSends(Raw(kAnswer, 8));
    // A 9-byte hello, and an answer ending in 02.
    pb::UdpExchange(cap, {kLaptop, 52004}, {kMediaServer, 9000})
        .ClientSends(Raw("\x01\x00\x5A\x11\x22\x33\x44\x55\x01", 9))
        .ServerSends(Raw(kAnswer, 8));
    pb::UdpExchange(cap, {kLaptop, 52005}, {kMediaServer, 9000})
        .ClientSends(Raw(kHello, 8))
        .ServerSends(Raw("\x02\x00\x5A\x11\x22\x33\x44\x02", 8));
    // The same handshake on another port.
    pb::UdpExchange(cap, {kLaptop, 52006}, {kMediaServer, 9001})
        .ClientSends(Raw(kHello, 8))
        .ServerSends(Raw(kAnswer, 8));

    // The web: hosts of the service, the bare user agent, and one with a
    // version after it (not the service's).
    Get(cap, 41001, "62.109.225.10", "Host: cisco.webex.com\r\n");
    Get(cap, 41002, "62.109.225.11", "Host: static.webexcontent.com\r\n");
    Get(cap, 41003, "62.109.225.12", "Host: api.example.org\r\nUser-Agent: Webex\r\n");
    Get(cap, 41004, "62.109.225.13", "Host: api.example.org\r\nUser-Agent: Webex/41.2\r\n");

    // TLS: sharing servers of both name shapes, a name of the wrong shape,
    // the API domain, and a name under none of the domains.
    Hello(cap, 41101, "62.109.225.20", "sjcma1234.webex.com");
    Hello(cap, 41102, "62.109.225.21", "ab1cdef2345.webex.com");
    Hello(cap, 41103, "62.109.225.22", "sjcm12345.webex.com");
    Hello(cap, 41104, "62.109.225.23", "wdm-a.wbx2.com");
    Hello(cap, 41105, "62.109.225.24", "sjcma1234.example.com");
  });
}

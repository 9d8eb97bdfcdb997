// Crafted capture of the nateon golden test: messenger sessions on 5004 and
// on another port (a file-transfer reply), a remote-control session on 9500
// opened by the fixed greeting and one on another port, voice frames over
// UDP and TCP, portal, video and Cyworld web requests, a TLS handshake to
// the portal, the messenger's SIP client, and look-alikes that stay
// unnamed.
#include <string>

#include "pktbuild/request_captures.h"
#include "pktbuild/sip_messages.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

// A remote-control frame whose u32 LE length counts what follows `header`.
pb::Bytes Frame(uint32_t header, uint32_t total) {
  std::string s(total, '\x07');
  const uint32_t length = total - header;
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(length >> (8 * i));
  if (header == 8) s[6] = s[7] = '\0';
  return pb::Text(s);
}

pb::Bytes Voice(uint32_t total, char kind) {
  std::string s(total, '\x55');
  s[0] = '\x1A';
  s[1] = '\xBC';
  s[2] = static_cast<char>((total - 4) & 0xFF);
  s[3] = static_cast<char>((total - 4) >> 8);
  s[4] = '\0';
  s[5] = kind;
  return pb::Text(s);
}

void Http(pb::Capture& cap, const pb::Address& client, uint16_t port, const pb::Address& server,
          const std::string& headers) {
  capturetest::HttpRequest(cap, {client, port}, {server, 80}, "GET / HTTP/1.1\r\n" + headers + "\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "nateon", [](pb::Capture& cap) {
    const pb::Address alice = pb::Ip("10.22.0.2");
    const pb::Address server = pb::Ip("192.0.2.141");
    const pb::Address peer = pb::Ip("192.0.2.142");

    // The messenger's login server on 5004.
    pb::TcpConversation(cap, {alice, 51000}, {server, 5004})
        .Handshake()
        .ClientSends(pb::Text("PVER 1 3.615 3.0\r\n"))
        .ServerSends(pb::Text("PVER 1 3.615\r\n"))
        .ClientSends(pb::Text("LSIN 2 alice@nate.com 0f1e2d3c MD5 3.615 UTF8\r\n"))
        .ServerSends(pb::Text("LSIN 2 alice@nate.com\r\n"))
        .Close();
    // A file offer answered on a port of its own.
    pb::TcpConversation(cap, {alice, 51001}, {peer, 31000})
        .Handshake()
        .ClientSends(pb::Text("REQS 5 DPLNATEON photo.jpg 20480\r\n"))
        .ServerSends(pb::Text("FRIN 5 accept\r\n"))
        .Close();
    // Remote control: the fixed 12-byte greeting on 9500, the length-framed
    // reply after three client frames on another port.
    pb::TcpConversation(cap, {alice, 51002}, {peer, 9500})
        .Handshake()
        .ClientSends(Frame(8, 40))
        .ServerSends(pb::Text(std::string("\x04\0\0\0\xB9\x9C\0\x01\x02\x03\x04\x05", 12)))
        .Close();
    pb::TcpConversation(cap, {alice, 51003}, {peer, 42000})
        .Handshake()
        .ClientSends(Frame(8, 24))
        .ClientSends(Frame(4, 10))
        .ClientSends(Frame(4, 64))
        .ServerSends(Frame(4, 36))
        .Close();
    // Voice over UDP (audio both ways) and over TCP (control frames).
    pb::UdpExchange(cap, {alice, 40000}, {peer, 40002})
        .ClientSends(Voice(164, '\x10'))
        .ServerSends(Voice(164, '\x10'))
        .ClientSends(Voice(164, '\x10'));
    pb::TcpConversation(cap, {alice, 51004}, {peer, 43000})
        .Handshake()
        .ClientSends(Voice(12, '\x20'))
        .ServerSends(Voice(12, '\x20'))
        .Close();

    // The portal, its video player and the social network on the web.
    const pb::Address web = pb::Ip("192.0.2.150");
    Http(cap, alice, 52000, web, "Host: news.nate.com\r\nUser-Agent: Mozilla/5.0\r\n");
    Http(cap, alice, 52001, web, "Host: 192.0.2.150\r\nUser-Agent: NateVideo/2.1\r\n");
    Http(cap, alice, 52002, web, "Host: www.cyworld.com\r\nUser-Agent: Mozilla/5.0\r\n");
    Http(cap, alice, 52003, web, "Host: 192.0.2.150\r\nUser-Agent: NateOn/4.1\r\n");
    // TLS to the portal.
    t::CaptureTlsHandshake(cap, {alice, 52004}, {web, 443}, "mail.nate.com");
    // The messenger's SIP client.
    siptest::Sip sip;
    sip.user_agent = "NateOn 4.1.0.1";
    pb::UdpExchange(cap, {alice, 5060}, {pb::Ip("192.0.2.160"), 5060})
        .ClientSends(pb::Text(sip.Request("OPTIONS", "sip:192.0.2.160", 1, "")));

    // Look-alikes: a letter where the digit goes, a voice frame of another
    // kind, and a remote-control first frame with a set byte.
    pb::TcpConversation(cap, {alice, 51100}, {server, 5004})
        .Handshake()
        .ClientSends(pb::Text("PVER x 3.615\r\n"))
        .ServerSends(pb::Text("PVER 1 3.615\r\n"))
        .Close();
    pb::UdpExchange(cap, {alice, 40100}, {peer, 40102})
        .ClientSends(Voice(64, '\x30'))
        .ServerSends(Voice(64, '\x30'));
    pb::TcpConversation(cap, {alice, 51101}, {peer, 9500})
        .Handshake()
        .ClientSends(pb::Text(std::string("\x20\x01\0\0\0\0\0\0", 8) + std::string(32, 'a')))
        .ServerSends(Frame(4, 36))
        .Close();
  });
}

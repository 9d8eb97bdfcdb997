// Crafted capture of the line plug-in's golden test: calls set up over UDP
// (asked twice, and answered), a call's media flow that rings and is
// answered, RTP-like media, both TCP hellos, web requests by user agent,
// game URL and host, and a TLS handshake with a service name.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

pb::Bytes Wire(const t::Bytes& s) { return pb::Bytes(s.begin(), s.end()); }

// `head` followed by filler up to `size` bytes.
pb::Bytes Sized(const std::string& head, size_t size) {
  std::string s = head;
  s.resize(size, '\x11');
  return pb::Text(s);
}

const pb::Address kPhone = pb::Ip("10.20.0.7");

void Get(pb::Capture& cap, uint16_t port, const char* server, const std::string& uri, const std::string& headers) {
  pb::TcpConversation(cap, {kPhone, port}, {pb::Ip(server), 80})
      .Handshake()
      .ClientSends(pb::Text("GET " + uri + " HTTP/1.1\r\n" + headers + "\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "line", [](pb::Capture& cap) {
    const pb::Address relay = pb::Ip("147.92.169.90");
    // A call request sent twice with no answer, and one answered.
    pb::UdpExchange(cap, {kPhone, 51161}, {relay, 29070})
        .ClientSends(Sized("\xA7\xD7\x01\x82" "5", 40))
        .ClientSends(Sized("\xA7\xD7\x01\x82" "5", 40));
    pb::UdpExchange(cap, {kPhone, 51162}, {relay, 29071})
        .ClientSends(Sized("\xA7\xD7\x01\x82" "3", 40))
        .ServerSends(Sized("\xA7\xD7\x01\x82\xBA\x46", 40));
    // Not a digit after the request bytes: refused.
    pb::UdpExchange(cap, {kPhone, 51163}, {relay, 29072})
        .ClientSends(Sized("\xA7\xD7\x01\x82" "a", 40))
        .ClientSends(Sized("\xA7\xD7\x01\x82" "a", 40));

    // A call's media flow: hello and answer, then the callee rings
    // (byte 1 = 7) and the call is taken (byte 1 = 6).
    pb::UdpExchange(cap, {kPhone, 51170}, {pb::Ip("147.92.169.91"), 30100})
        .ClientSends(Sized(std::string("\xB6\x01\x00\x45", 4), 73))
        .ServerSends(Sized(std::string("\xB6\x02\x00\x05", 4), 34))
        .ServerSends(Sized(std::string("\xB6\x07\x00\x08", 4), 12))
        .ServerSends(Sized(std::string("\xB6\x07\x00\x08", 4), 12))
        .ClientSends(Sized(std::string("\xB6\x06\x00\x08", 4), 12))
        .ClientSends(Sized(std::string("\xB6\x06\x00\x08", 4), 12));
    // A media answer of 35 bytes: refused.
    pb::UdpExchange(cap, {kPhone, 51171}, {pb::Ip("147.92.169.91"), 30101})
        .ClientSends(Sized(std::string("\xB6\x01\x00\x45", 4), 73))
        .ServerSends(Sized(std::string("\xB6\x02\x00\x05", 4), 35));
    // RTP-like media with a timestamp whose low six bits are clear.
    pb::UdpExchange(cap, {kPhone, 51172}, {pb::Ip("147.92.169.92"), 30200})
        .ClientSends(Sized(std::string("\x80\x78\x00\x01\x00\x00\x00\x40", 8), 60))
        .ServerSends(Sized(std::string("\x80\x78\x00\x09\x00\x00\x00\x80", 8), 60));

    // TCP: the 80 02 00 hello and its answer; a fixed-size hello and its
    // 101-byte answer, and one whose answer has 100 bytes.
    const pb::Address front = pb::Ip("147.92.165.194");
    pb::TcpConversation(cap, {kPhone, 57841}, {front, 10443})
        .Handshake()
        .ClientSends(Sized(std::string("\x80\x02\x00\x01\x00", 5), 30))
        .ServerSends(Sized(std::string("\x80\x02\x00\x04\x01\x00", 6), 30))
        .Close();
    pb::TcpConversation(cap, {kPhone, 57842}, {front, 10444})
        .Handshake()
        .ClientSends(Sized(std::string("\x5D\x00\x00\x51", 4), 85))
        .ServerSends(Sized(std::string("\x59\x00\x00\x61", 4), 101))
        .Close();
    pb::TcpConversation(cap, {kPhone, 57843}, {front, 10445})
        .Handshake()
        .ClientSends(Sized(std::string("\x5D\x00\x00\x51", 4), 85))
        .ServerSends(Sized(std::string("\x59\x00\x00\x61", 4), 100))
        .Close();

    // The web: the messenger's user agent, a game download on its host and
    // the same path elsewhere, a game's user agent.
    Get(cap, 40001, "203.104.150.2", "/api/v4/profile", "Host: api.example.org\r\nUser-Agent: LINE/13.1.0 iPhone\r\n");
    Get(cap, 40002, "203.104.150.3", "/jp-smp/dist/LGCAR/car.apk", "Host: dl.smp.hangame.com\r\n");
    Get(cap, 40003, "203.104.150.4", "/jp-smp/dist/LGCAR/car.apk", "Host: mirror.example.net\r\n");
    Get(cap, 40004, "203.104.150.5", "/ranking", "Host: api.example.org\r\nUser-Agent: CookieRunForLine/2.1\r\n");

    // TLS with a service name.
    pb::TcpConversation(cap, {kPhone, 57850}, {front, 443})
        .Handshake()
        .ClientSends(Wire(t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, "uts-front.line-apps.com"}}))))))
        .ServerSends(Wire(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""))))
        .Close();
  });
}

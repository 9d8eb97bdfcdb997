// Crafted capture of the wechat plug-in's golden test: a log-in, messages
// and an answer, heartbeats, both media forms (and a responder's media
// packet), the web hosts and user agent, and a TLS name.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

pb::Bytes Wire(const t::Bytes& s) { return pb::Bytes(s.begin(), s.end()); }

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// A message: the 16-byte header and `body`.
pb::Bytes Message(uint32_t command, uint32_t sequence, const std::string& body = "") {
  return pb::Text(Be32(static_cast<uint32_t>(16 + body.size())) + Be32(0x00100001) + Be32(command) + Be32(sequence) +
                  body);
}
const std::string kHeartbeat("\x73\xEA\x68\xFB\x03\x04\x00\x00", 8);

const pb::Address kPhone = pb::Ip("10.30.0.9");
const pb::Address kLong = pb::Ip("203.205.151.233");

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "wechat", [](pb::Capture& cap) {
    // Log-in on 8080.
    pb::TcpConversation(cap, {kPhone, 52001}, {kLong, 8080})
        .Handshake()
        .ClientSends(Message(6, 0x7FFFFFFF))
        .ServerSends(Message(0x3B9ACA06, 0x7FFFFFFF, "ok"))
        .Close();
    // Another port: a first message that is not a log-in waits, the next
    // one is a message.
    pb::TcpConversation(cap, {kPhone, 52002}, {kLong, 14000})
        .Handshake()
        .ClientSends(Message(237, 0))
        .ClientSends(Message(237, 1, "hi"))
        .Close();
    // An answer after the initiator's first message.
    pb::TcpConversation(cap, {kPhone, 52003}, {kLong, 14001})
        .Handshake()
        .ClientSends(Message(19, 0))
        .ServerSends(Message(0x3B9ACA01, 0))
        .Close();
    // A length that is not the packet's, and a command of 256: refused.
    pb::TcpConversation(cap, {kPhone, 52004}, {kLong, 14002})
        .Handshake()
        .ClientSends(pb::Text(Be32(17) + Be32(0x00100001) + Be32(6) + Be32(0x7FFFFFFF)))
        .Close();
    pb::TcpConversation(cap, {kPhone, 52005}, {kLong, 14003})
        .Handshake()
        .ClientSends(Message(256, 0x7FFFFFFF))
        .Close();
    // Heartbeats: exactly 8 bytes, and 9 refused.
    pb::TcpConversation(cap, {kPhone, 52006}, {kLong, 443})
        .Handshake()
        .ClientSends(pb::Text(kHeartbeat))
        .ServerSends(pb::Text(kHeartbeat))
        .Close();
    pb::TcpConversation(cap, {kPhone, 52007}, {kLong, 14004})
        .Handshake()
        .ClientSends(pb::Text(kHeartbeat + "x"))
        .Close();

    // Media: both forms from the initiator, a byte-4 value of C7, and the
    // first form sent by the responder.
    const pb::Address media = pb::Ip("183.3.235.70");
    pb::UdpExchange(cap, {kPhone, 40001}, {media, 80})
        .ClientSends(pb::Text(std::string("\xD0\x0A\x00\x0A\x06\x08\x02\x10", 8) + "media"));
    pb::UdpExchange(cap, {kPhone, 40002}, {media, 16285})
        .ClientSends(pb::Text(std::string("\xA1\x08\x55\x66\xC6\x8A\x0E", 7) + "media"));
    pb::UdpExchange(cap, {kPhone, 40003}, {media, 16286})
        .ClientSends(pb::Text(std::string("\xA1\x08\x55\x66\xC7\x8A\x0E", 7) + "media"));
    pb::UdpExchange(cap, {kPhone, 40004}, {media, 16287})
        .ClientSends(pb::Text("ping"))
        .ServerSends(pb::Text(std::string("\xD0\x0A\x00\x0A\x06\x08\x02\x10", 8)));

    // Web: an avatar host, the user agent, a service host.
    pb::TcpConversation(cap, {kPhone, 52010}, {pb::Ip("183.3.235.80"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET /mmhead/abc/132 HTTP/1.1\r\nHost: wx.qlogo.cn\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
        .Close();
    pb::TcpConversation(cap, {kPhone, 52011}, {pb::Ip("183.3.235.81"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET /s HTTP/1.1\r\nHost: api.example.org\r\nUser-Agent: MicroMessenger/8.0.40\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
        .Close();
    pb::TcpConversation(cap, {kPhone, 52012}, {pb::Ip("203.205.147.215"), 80})
        .Handshake()
        .ClientSends(pb::Text("POST /mmtls/1 HTTP/1.1\r\nHost: hkminorshort.weixin.qq.com\r\nContent-Length: 0\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
        .Close();
    // TLS with a service name.
    pb::TcpConversation(cap, {kPhone, 52013}, {pb::Ip("203.205.147.216"), 443})
        .Handshake()
        .ClientSends(Wire(t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, "weixin.qq.com"}}))))))
        .ServerSends(Wire(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""))))
        .Close();
  });
}

// Crafted capture of the kakao plug-in's golden test: a CHECKIN on a random
// port whose reply names a chat server, the next connection to that server,
// a TLS handshake with the main name and the client's voice flow after it,
// the web hosts, and chat headers that are refused.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

pb::Bytes Wire(const t::Bytes& s) { return pb::Bytes(s.begin(), s.end()); }

std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string Be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// A chat packet: id, status 0, the method padded to 11 bytes, body type
// and the body with its length.
std::string ChatPacket(uint32_t id, const std::string& method, const std::string& body) {
  std::string m = method;
  m.resize(11, '\0');
  return Le32(id) + std::string(2, '\0') + m + std::string(1, '\0') + Le32(static_cast<uint32_t>(body.size())) + body;
}

std::string BsonString(const std::string& key, const std::string& value) {
  return std::string(1, '\x02') + key + std::string(1, '\0') + Le32(static_cast<uint32_t>(value.size() + 1)) + value +
         std::string(1, '\0');
}
std::string BsonInt(const std::string& key, uint32_t value) {
  return std::string(1, '\x10') + key + std::string(1, '\0') + Le32(value);
}
std::string BsonDocument(const std::string& elements) {
  return Le32(static_cast<uint32_t>(elements.size() + 5)) + elements + std::string(1, '\0');
}

// RTP of payload type 0 (G.711 u-law silence).
std::string Rtp(uint16_t seq, uint32_t ssrc) {
  return std::string("\x80\x00", 2) + Be16(seq) + Be16(0) + Be16(static_cast<uint16_t>(seq * 160)) +
         Be16(static_cast<uint16_t>(ssrc >> 16)) + Be16(static_cast<uint16_t>(ssrc)) + std::string(160, '\xff');
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "kakao", [](pb::Capture& cap) {
    const pb::Address phone = pb::Ip("10.9.0.5");
    const pb::Address booking = pb::Ip("110.76.141.20");
    const pb::Address chat = pb::Ip("110.76.141.22");

    // CHECKIN on port 24631; the reply names 110.76.141.22 and a 32-bit
    // port 0x000115B3, whose low half is 5555.
    pb::TcpConversation(cap, {phone, 41001}, {booking, 24631})
        .Handshake()
        .ClientSends(pb::Text(ChatPacket(1, "CHECKIN", BsonDocument(BsonString("userId", "7")))))
        .ServerSends(pb::Text(ChatPacket(1, "CHECKIN",
                                         BsonDocument(BsonInt("status", 0) + BsonString("host", "110.76.141.22") +
                                                      BsonInt("port", 0x000115B3)))))
        .ClientAcks()
        .Close();
    // The learnt chat server: its connection is KAKAO from the first
    // (encrypted) packet.
    pb::TcpConversation(cap, {phone, 41002}, {chat, 5555})
        .Handshake()
        .ClientSends(pb::Text(std::string("\x17\x03\x01\x00\x10", 5) + std::string(16, '\x5a')))
        .ServerSends(pb::Text(std::string(24, '\x33')))
        .Close();
    // A reply that names its server by host name teaches nothing: the
    // connection to port 5556 stays unnamed.
    pb::TcpConversation(cap, {phone, 41003}, {booking, 24631})
        .Handshake()
        .ClientSends(pb::Text(ChatPacket(2, "CHECKIN", BsonDocument(BsonString("userId", "7")))))
        .ServerSends(pb::Text(ChatPacket(2, "CHECKIN",
                                         BsonDocument(BsonString("host", "ticket.kakao.com") + BsonInt("port", 5556)))))
        .ClientAcks()
        .Close();
    pb::TcpConversation(cap, {phone, 41004}, {chat, 5556})
        .Handshake()
        .ClientSends(pb::Text(std::string(24, '\x44')))
        .Close();

    // TLS with the main name: the client's next RTP flow is Kakao voice.
    pb::TcpConversation tls(cap, {phone, 41005}, {pb::Ip("110.76.141.30"), 443});
    tls.Handshake()
        .ClientSends(Wire(t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, "kakao.com"}}))))))
        .ServerSends(Wire(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""))))
        .ClientAcks();
    pb::UdpExchange voice(cap, {phone, 30000}, {pb::Ip("1.201.1.174"), 23044});
    for (uint16_t seq = 1; seq <= 4; ++seq) {
      voice.ClientSends(pb::Text(Rtp(seq, 0x6b6b0001)));
      voice.ServerSends(pb::Text(Rtp(static_cast<uint16_t>(seq + 500), 0x6b6b0002)));
    }
    tls.Close();

    // Web: a service host and the Yahoo content host.
    pb::TcpConversation(cap, {phone, 41006}, {pb::Ip("110.76.141.40"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET /android/version HTTP/1.1\r\nHost: talk.kakao.com\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
        .Close();
    pb::TcpConversation(cap, {phone, 41007}, {pb::Ip("87.248.114.11"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET /kakao/emoticon.png HTTP/1.1\r\nHost: s.yimg.com\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
        .Close();

    // NETTEST on another port; a 9-byte BUY is refused.
    pb::TcpConversation(cap, {phone, 41008}, {booking, 9282})
        .Handshake()
        .ClientSends(pb::Text(ChatPacket(3, "NETTEST", "")))
        .Close();
    pb::TcpConversation(cap, {phone, 41009}, {booking, 9283})
        .Handshake()
        .ClientSends(pb::Text(std::string(6, '\0') + "BUY"))
        .Close();
  });
}

// Crafted capture of the sap plug-in's golden tests (also run with four
// workers): NetWeaver dispatcher and message-server frames, a
// BusinessObjects IOR exchange and GIOP request, a MaxDB connect whose
// server is learnt and names later connections to it (from the same client
// and from another, on another worker when there are four), a Sybase login, the
// web and TLS names, and look-alikes that are refused.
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
std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string Framed(const std::string& body) { return Be32(static_cast<uint32_t>(body.size())) + body; }

// A dispatcher frame: length, FF FF FF FF, one byte, six zeros, FF FF FF FF.
std::string MarkedFrame(const std::string& tail) {
  return Framed(std::string(4, '\xff') + "\x06" + std::string(6, '\0') + std::string(4, '\xff') + tail);
}

std::string Giop(const std::string& body) {
  return std::string("GIOP\x01\x00\x00\x00", 8) + Be32(static_cast<uint32_t>(body.size())) + body;
}

// A MaxDB packet with the little-endian length of the whole packet.
std::string MaxdbPacket(const std::string& body) {
  return Le32(static_cast<uint32_t>(body.size() + 4)) + body;
}
const std::string kMaxdbConnect = std::string("\x03\x00\x5b\x00\x01\x00\x00\x00", 8) + std::string(8, '\0') +
                                  "MAXDB" + std::string(3, '\0') + "dbm" + std::string(5, '\0') + "7.9.10";
// A later command packet names no database.
const std::string kMaxdbCommand = std::string("\x03\x00\x3f\x00\x02\x00\x00\x00", 8) + std::string(24, '\x20');

std::string Tds(uint8_t type, const std::string& body) {
  const uint16_t n = static_cast<uint16_t>(body.size() + 8);
  return std::string(1, static_cast<char>(type)) + "\x01" + std::string(1, static_cast<char>(n >> 8)) +
         std::string(1, static_cast<char>(n)) + std::string(4, '\0') + body;
}

// One-byte datagrams on one flow: enough of them fill a worker's batch of
// frames.
void Filler(pb::Capture& cap, const pb::Endpoint& from, const pb::Endpoint& to, int count) {
  pb::UdpExchange u(cap, from, to);
  for (int i = 0; i < count; ++i) u.ClientSends(pb::Text("f"));
}

void Http(pb::Capture& cap, const pb::Endpoint& client, const pb::Endpoint& server, const std::string& request) {
  pb::TcpConversation(cap, client, server)
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "sap", [](pb::Capture& cap) {
    const pb::Address gui = pb::Ip("10.70.0.5");
    const pb::Address appserver = pb::Ip("10.70.1.3");
    const pb::Address maxdb = pb::Ip("10.70.1.7");
    // The other MaxDB client's worker is at work before anything is learnt:
    // with 16 of its batches waiting the reader waits for it, so the event
    // reaches it after a frame of its own (a worker's clock is the time of
    // its last frame; a rule timed from a clock still at 0 would be gone at
    // its first frame).
    const pb::Endpoint other_client{pb::Ip("10.70.0.11"), 9002};
    Filler(cap, other_client, {maxdb, 9002}, 17 * 256 + 100);

    // NETWEAVR: a dispatcher frame on 3200 and on another port, a message
    // server frame on 3600.
    pb::TcpConversation(cap, {gui, 50401}, {appserver, 3200})
        .Handshake()
        .ClientSends(pb::Text(MarkedFrame("\x00\x0a\x00\x00")))
        .ServerSends(pb::Text(Framed(std::string(30, '\x11'))))
        .Close();
    pb::TcpConversation(cap, {gui, 50402}, {appserver, 3213})
        .Handshake()
        .ClientSends(pb::Text(MarkedFrame("\x00\x0a\x00\x00")))
        .Close();
    pb::TcpConversation(cap, {gui, 50403}, {appserver, 3600})
        .Handshake()
        .ClientSends(pb::Text(Framed(std::string("**MESSAGE**\x00\x04\x00", 14) + "MSG_SERVER" + std::string(30, ' '))))
        .Close();

    // BOBIEDGE: "aps" answered by an IOR; a GIOP request to BIPSDK.
    pb::TcpConversation(cap, {gui, 50404}, {appserver, 6400})
        .Handshake()
        .ClientSends(pb::Text("aps"))
        .ServerSends(pb::Text(Be32(66) + "IOR:010000002a00000049444c3a696d672e636f6d2f4170735365727665723a312e30"))
        .Close();
    pb::TcpConversation(cap, {gui, 50405}, {appserver, 6410})
        .Handshake()
        .ClientSends(pb::Text(Giop(std::string(8, '\0') + "component=:BIPSDK/session" + std::string(12, '\0'))))
        .Close();

    // MAXDB: the connect teaches the server 10.70.1.7:7210 ...
    pb::TcpConversation(cap, {gui, 50406}, {maxdb, 7210})
        .Handshake()
        .ClientSends(pb::Text(MaxdbPacket(kMaxdbConnect)))
        .ServerSends(pb::Text(MaxdbPacket(std::string("\x03\x00\x5c\x00", 4) + std::string(28, '\0'))))
        .Close();
    // ... and, a little later, connections to it are MAXDB from their first
    // packet, from the same client and from another one, whose worker (with
    // four) is not the learning one.  The host blocks while a worker has 16
    // batches of 256 frames waiting: the filler on the learning pair makes
    // the learning packet's batch finish before the reader goes on, and the
    // other worker takes the event after the packet before its connection.
    Filler(cap, {gui, 9001}, {maxdb, 9001}, 18 * 256 + 100);
    Filler(cap, other_client, {maxdb, 9002}, 2);
    cap.Advance(200000);
    pb::TcpConversation(cap, {gui, 50410}, {maxdb, 7210})
        .Handshake()
        .ClientSends(pb::Text(MaxdbPacket(kMaxdbCommand)))
        .Close();
    pb::TcpConversation(cap, {other_client.ip, 50411}, {maxdb, 7210})
        .Handshake()
        .ClientSends(pb::Text(MaxdbPacket(kMaxdbCommand)))
        .Close();
    // Another port of that server was not learnt.
    pb::TcpConversation(cap, {gui, 50420}, {maxdb, 7211})
        .Handshake()
        .ClientSends(pb::Text(MaxdbPacket(kMaxdbCommand)))
        .Close();
    // "MAXDB" only in the server's data teaches nothing: 10.70.1.8:7210
    // stays unnamed.
    const pb::Address other_db = pb::Ip("10.70.1.8");
    pb::TcpConversation(cap, {gui, 50421}, {other_db, 7210})
        .Handshake()
        .ClientSends(pb::Text(std::string(10, '\x01')))
        .ServerSends(pb::Text(MaxdbPacket(kMaxdbConnect)))
        .Close();
    cap.Advance(200000);
    pb::TcpConversation(cap, {gui, 50422}, {other_db, 7210})
        .Handshake()
        .ClientSends(pb::Text(MaxdbPacket(kMaxdbCommand)))
        .Close();

    // SYBASE: a login (type 2 at the start of the stream) and the server's
    // answer.
    pb::TcpConversation(cap, {gui, 50423}, {pb::Ip("10.70.1.9"), 5000})
        .Handshake()
        .ClientSends(pb::Text(Tds(2, "sybclient" + std::string(495, '\0'))))
        .ServerSends(pb::Text(Tds(4, std::string("\xad\x14\x00\x05\x05\x00\x00\x00\x05sql_server", 19))))
        .Close();
    // A TDS pre-login is not a Sybase login.
    pb::TcpConversation(cap, {gui, 50424}, {pb::Ip("10.70.1.9"), 5001})
        .Handshake()
        .ClientSends(pb::Text(Tds(0x12, std::string(26, '\0'))))
        .ServerSends(pb::Text(Tds(4, std::string(26, '\0'))))
        .Close();

    // SAP: a web site, a mobile app's User-Agent, and TLS to the cloud.
    Http(cap, {gui, 50425}, {pb::Ip("203.0.113.10"), 80}, "GET / HTTP/1.1\r\nHost: www.sap.com\r\n\r\n");
    Http(cap, {gui, 50426}, {pb::Ip("203.0.113.11"), 80},
         "GET /sap/opu/odata HTTP/1.1\r\nHost: gw.example.com\r\n"
         "User-Agent: SAP%20Mobile%20Apps/2.4.1 CFNetwork/1240.0.4 Darwin/20.6.0\r\n\r\n");
    pb::TcpConversation(cap, {gui, 50427}, {pb::Ip("203.0.113.12"), 443})
        .Handshake()
        .ClientSends(Wire(t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension(
                                                              {{0, "flpnwc-a1b2c3.dispatcher.hana.ondemand.com"}}))))))
        .ServerSends(Wire(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""))))
        .Close();
    // A GIOP request to another component (54 bytes whose bytes 45..47
    // repeat at 49..51: with all plug-ins loaded, sopcast's signature).
    pb::TcpConversation(cap, {gui, 50428}, {appserver, 6411})
        .Handshake()
        .ClientSends(pb::Text(Giop(std::string(8, '\0') + "component=:OtherServer" + std::string(12, '\0'))))
        .Close();
  });
}

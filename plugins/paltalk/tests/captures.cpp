// Crafted capture of the paltalk golden test: a chat server announcement
// and the announced chat connection, the chat greeting, voice (one
// opening whole, one that arrives in two segments), video, a file transfer,
// the web and TLS rules, and a connection that no probe takes.
#include <string>

#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.8.0.2");
const pb::Address kServer = pb::Ip("192.0.2.90");
const pb::Address kWeb = pb::Ip("192.0.2.80");

pb::Bytes Raw(std::initializer_list<int> bytes) {
  pb::Bytes b;
  for (int v : bytes) b.push_back(static_cast<uint8_t>(v));
  return b;
}
pb::Bytes Cat(pb::Bytes a, const pb::Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void TlsHandshake(pb::Capture& cap, uint16_t client_port, const char* name) {
  t::CaptureTlsHandshake(cap, {kClient, client_port}, {kWeb, 443}, name);
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "paltalk", [](pb::Capture& cap) {
    // The server announces a chat server (its own address, port 15002);
    // the connection to it is chat from the learnt rule.
    pb::TcpConversation(cap, {kClient, 50001}, {kServer, 15001})
        .Handshake()
        .ServerSends(Raw({0xFF, 0x89, 0x00, 0x00, 0x00, 0x06, 192, 0, 2, 90, 0x3A, 0x9A}))
        .ClientSends(Raw({0x01, 0x02, 0x03, 0x04}))
        .Close();
    cap.Advance(100000);
    pb::TcpConversation(cap, {kClient, 50002}, {kServer, 15002})
        .Handshake()
        .ClientSends(Raw({0x10, 0x20, 0x30, 0x40, 0x50}))
        .Close();
    // The chat greeting.
    pb::TcpConversation(cap, {kClient, 50003}, {kServer, 15003})
        .Handshake()
        .ClientSends(Cat(Raw({0, 1, 0, 0, 0, 0x12}), pb::Text("Hello-From:PaLTALK")))
        .Close();
    // Voice: a 20-byte opening with the trailer; then an opening whose first
    // 4 bytes come alone (00 00: wait) and whose codec bytes follow.
    pb::TcpConversation(cap, {kClient, 50004}, {kServer, 15004})
        .Handshake()
        .ClientSends(Raw({0x01, 0x02, 0x03, 0x09, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x00, 0x00, 0x00,
                          0x04, 0x00, 0x00, 0x02, 0xA6}))
        .Close();
    pb::TcpConversation(cap, {kClient, 50005}, {kServer, 15005})
        .Handshake()
        .ClientSends(Raw({0x00, 0x00, 0x00, 0x10}))
        .ClientSends(Raw({0x05, 0x94, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}))
        .Close();
    // Video: a mark at offsets 2 to 5.
    pb::TcpConversation(cap, {kClient, 50006}, {kServer, 15006})
        .Handshake()
        .ClientSends(Raw({0x00, 0x20, 0x24, 0xC2, 0xE8, 0x0B, 0x00, 0x00, 0x00, 0x00}))
        .Close();
    // File transfer: CONNECT from the responder first, then INTRO.
    pb::TcpConversation(cap, {kClient, 50007}, {kServer, 15007})
        .Handshake()
        .ServerSends(pb::Text("CONNECT 1\r\n"))
        .ClientSends(pb::Text("INTRO 1234\r\n"))
        .Close();
    // Neither: 7 bytes starting 12 34.
    pb::TcpConversation(cap, {kClient, 50008}, {kServer, 15008})
        .Handshake()
        .ClientSends(Raw({0x12, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00}))
        .Close();
    // Web and TLS by a sub-domain; the bare domain is no rule's.
    pb::TcpConversation(cap, {kClient, 50010}, {kWeb, 80})
        .Handshake()
        .ClientSends(pb::Text("GET / HTTP/1.1\r\nHost: www.paltalk.com\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();
    TlsHandshake(cap, 50011, "chat.paltalk.com");
    TlsHandshake(cap, 50012, "paltalk.com");
  });
}

// Crafted capture of the aim golden test: an OSCAR session on 5190 (the
// server's sign-on frame first, then the client's), a file-transfer header
// on another port, a first delivery of two frames (not one frame: no
// claim), the messenger's web pages, a portal page opened from the
// messenger and one that was not, and TLS to the login host.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

using namespace pktbuild;
namespace t = zorv::tls::test;

Bytes ClientHello(const std::string& server_name) {
  const t::Bytes hello =
      t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, server_name}}) + t::Extension(23, ""))));
  return Bytes(hello.begin(), hello.end());
}

// A FLAP frame: '*', channel, sequence, data length, data.
std::string Flap(uint8_t channel, uint16_t sequence, const std::string& data) {
  std::string f = "*";
  f.push_back(static_cast<char>(channel));
  f.push_back(static_cast<char>(sequence >> 8));
  f.push_back(static_cast<char>(sequence));
  f.push_back(static_cast<char>(data.size() >> 8));
  f.push_back(static_cast<char>(data.size()));
  return f + data;
}

const std::string kVersion1("\0\0\0\1", 4);

void Request(Capture& cap, uint16_t port, const char* server, const std::string& headers) {
  TcpConversation(cap, {Ip("10.32.0.2"), port}, {Ip(server), 80})
      .Handshake()
      .ClientSends(Text("GET /index.html HTTP/1.1\r\n" + headers + "\r\n"))
      .ServerSends(Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return WriteCaptureFile(argc, argv, "aim", [](Capture& cap) {
    const Address client = Ip("10.32.0.2");
    const Address bos = Ip("198.51.100.60");
    // Sign-on: the server's hello, the client's hello with its cookie TLV,
    // then a SNAC on channel 2.
    const std::string cookie_tlv = std::string("\0\x06\0\x08", 4) + "C00KIE42";
    TcpConversation(cap, {client, 53000}, {bos, 5190})
        .Handshake()
        .ServerSends(Text(Flap(1, 0x1000, kVersion1)))
        .ClientSends(Text(Flap(1, 0x2000, kVersion1 + cookie_tlv)))
        .ServerSends(Text(Flap(2, 0x1001, std::string("\0\x01\0\x03\0\0\0\0\0\0\0\x01\0\x02", 14))))
        .Close();
    // A file-transfer header (OFT2, header length 256) on a peer port.
    std::string oft = "OFT2";
    oft.push_back('\x01');
    oft.push_back('\x00');
    oft += std::string(250, '\0');
    TcpConversation(cap, {client, 53001}, {Ip("10.32.0.9"), 5566})
        .Handshake()
        .ClientSends(Text(oft))
        .Close();
    // Two frames in the first delivery: not exactly one frame.
    TcpConversation(cap, {client, 53002}, {bos, 5190})
        .Handshake()
        .ServerSends(Text(Flap(1, 0x1000, kVersion1) + Flap(2, 0x1001, "")))
        .Close();
    Request(cap, 53003, "198.51.100.61", "Host: www.aim.com\r\n");
    Request(cap, 53004, "198.51.100.62", "Host: www.aol.com\r\nReferer: http://www.aol.com/?src=aim\r\n");
    Request(cap, 53005, "198.51.100.62", "Host: www.aol.com\r\nReferer: http://www.aol.com/mail/\r\n");
    TcpConversation(cap, {client, 53006}, {Ip("198.51.100.63"), 443})
        .Handshake()
        .ClientSends(ClientHello("login.oscar.aol.com"))
        .Close();
  });
}

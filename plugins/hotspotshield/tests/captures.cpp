// Crafted captures of the hotspotshield golden test: the tunnel's first
// exchange on TCP 990, its control packets over UDP and over TCP 443, the
// client's web requests and the service's TLS name, and near misses.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/leading_bytes.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.40.0.2");
const pb::Address kServer = pb::Ip("198.51.100.60");

pb::Bytes Bytes(std::initializer_list<int> bytes, size_t size) {
  const std::string s = pb::LeadingBytes(bytes, size);
  return pb::Bytes(s.begin(), s.end());
}

pb::Bytes Control(int id, int opcode_byte = 0x40) {
  return Bytes({opcode_byte, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, id}, 14);
}

pb::Bytes Framed(const pb::Bytes& p) {
  pb::Bytes out = {static_cast<uint8_t>(p.size() >> 8), static_cast<uint8_t>(p.size() & 0xFF)};
  out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "hotspotshield", [](pb::Capture& cap) {
    // The client's first data announces its length; the server's, its own.
    pb::Bytes client(32, 0);
    const pb::Bytes tail = Bytes({0x80, 0, 0, 16}, 16);
    client.insert(client.end(), tail.begin(), tail.end());
    pb::TcpConversation(cap, {kClient, 50001}, {kServer, 990})
        .Handshake()
        .ClientSends(client)
        .ServerSends(Bytes({0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}, 12))
        .Close();
    pb::UdpExchange(cap, {kClient, 50002}, {kServer, 30000}).ClientSends(Control(2)).ServerSends(Control(1));
    pb::TcpConversation(cap, {kClient, 50003}, {kServer, 443})
        .Handshake()
        .ClientSends(Framed(Control(0)))
        .ServerSends(Framed(Control(0)))
        .Close();
    pb::TcpConversation(cap, {kClient, 50004}, {kServer, 80})
        .Handshake()
        .ClientSends(pb::Text("GET / HTTP/1.1\r\nHost: www.hotspotshield.com\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
        .Close();
    pb::TcpConversation(cap, {kClient, 50005}, {kServer, 80})
        .Handshake()
        .ClientSends(pb::Text("GET /delivery/banner?zone=3&elite=0 HTTP/1.1\r\nHost: ads.example.net\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
        .Close();
    zorv::tls::test::CaptureTlsHandshake(cap, {kClient, 50006}, {kServer, 443}, "api.hotspotshield.com");
    // Not the service: opcode 7 first, and a delivery request of another site.
    pb::UdpExchange(cap, {kClient, 50007}, {kServer, 30000}).ClientSends(Control(0, 0x38)).ServerSends(Control(1));
    pb::TcpConversation(cap, {kClient, 50008}, {kServer, 80})
        .Handshake()
        .ClientSends(pb::Text("GET /delivery/banner?zone=3 HTTP/1.1\r\nHost: ads.example.net\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
        .Close();
  });
}

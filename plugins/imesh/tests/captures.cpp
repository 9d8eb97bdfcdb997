// Crafted captures of the imesh golden tests: the client's header on TCP
// 1863, the two-byte exchange, a datagram on one of its UDP ports, a web
// request and a TLS connection to its site, and the same datagram on a
// port it does not own.
#include "pktbuild/capture_main.h"
#include "pktbuild/tls_capture.h"

namespace {
namespace pb = pktbuild;

pb::Bytes Datagram() {
  pb::Bytes d(40, 0x03);
  const uint8_t head[] = {0x02, 0x00, 0x00, 0x00, 0x01};
  const uint8_t tail[] = {0x40, 0x00, 0x00, 0x00};
  for (size_t i = 0; i < sizeof head; ++i) d[i] = head[i];
  for (size_t i = 0; i < sizeof tail; ++i) d[24 + i] = tail[i];
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "imesh", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.100.0.2");
    const pb::Address server = pb::Ip("192.0.2.100");
    const pb::Address peer = pb::Ip("198.51.100.100");
    pb::Bytes header(30, 0x01);
    header[0] = 0x1C;
    header[10] = 0xFC;
    header[11] = 0xFF;
    header[12] = 0x07;
    header[13] = 0x80;
    pb::TcpConversation(cap, {client, 49700}, {server, 1863}).Handshake().ClientSends(header).Close();
    pb::TcpConversation(cap, {client, 49701}, {peer, 23333})
        .Handshake()
        .ClientSends(pb::Bytes{0x06, 0x00})
        .ServerSends(pb::Bytes{0x04, 0x00})
        .Close();
    pb::UdpExchange(cap, {client, 50000}, {peer, 64777}).ClientSends(Datagram());
    pb::TcpConversation(cap, {client, 49702}, {server, 80})
        .Handshake()
        .ClientSends(pb::Text("GET /download/ HTTP/1.1\r\nHost: www.imesh.com\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();
    zorv::tls::test::CaptureTlsHandshake(cap, {client, 49703}, {server, 443}, "www.imesh.com");
    // Not iMesh: its datagram on the next port.
    pb::UdpExchange(cap, {client, 50001}, {peer, 64780}).ClientSends(Datagram());
  });
}

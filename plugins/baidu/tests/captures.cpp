// Crafted captures of the baidu golden test: the portal by host, user
// agent and TLS name; the messenger's two TCP openings (one split before
// its twelfth byte) and its two datagram shapes; and the same just failing.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/http_get.h"
#include "pktbuild/raw_bytes.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.48.0.2");
const pb::Address kPortal = pb::Ip("198.51.100.48");
const pb::Address kMessenger = pb::Ip("203.0.113.48");

// 01 00 02 70 00 10, two free bytes, eight non-zero bytes, eight free
// bytes, eight zero bytes, then the message.
pb::Bytes HeaderDatagram(uint8_t middle) {
  pb::Bytes d = pb::Raw({0x01, 0x00, 0x02, 0x70, 0x00, 0x10, 0x12, 0x34});
  d.insert(d.end(), 8, middle);
  d.insert(d.end(), 8, 0x5A);
  d.insert(d.end(), 8, 0x00);
  pb::Append(d, pb::Text("hello"));
  return d;
}

void Baidu(pb::Capture& cap) {
  // The portal.
  pb::HttpGet(cap, {kClient, 50001}, {kPortal, 80}, "/", "Host: www.baidu.com\r\n");
  pb::HttpGet(cap, {kClient, 50002}, {kPortal, 80}, "/img/logo.png", "Host: ss0.bdstatic.com\r\n");
  pb::HttpGet(cap, {kClient, 50003}, {kPortal, 80}, "/msg", "Host: 198.51.100.48\r\nUser-Agent: baiduHi/2.6.1\r\n");
  pb::HttpGet(cap, {kClient, 50004}, {kPortal, 80}, "/", "Host: www.example.com\r\nUser-Agent: Mozilla/5.0\r\n");
  zorv::tls::test::CaptureTlsHandshake(cap, {kClient, 50005}, {kPortal, 443}, "www.baidu.com");
  // The messenger's VMI opening on its port, its twelfth byte late.
  const pb::Bytes vmi =
      pb::Joined(pb::Raw({0x00, 0x00, 0x01, 0x00}), pb::Joined(pb::Text("1VMI"), pb::Raw({0x07, 0x00, 0x00, 0x00})));
  pb::TcpConversation(cap, {kClient, 50010}, {kMessenger, 1863})
      .Handshake()
      .ClientSends(pb::Bytes(vmi.begin(), vmi.begin() + 11))
      .ClientSends(pb::Bytes(vmi.begin() + 11, vmi.end()))
      .ServerSends(pb::Text("OK"))
      .Close();
  // The other opening, on another port.
  pb::Bytes header = pb::Raw({0x03, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00});
  header.insert(header.end(), 40, 0x61);
  pb::TcpConversation(cap, {kClient, 50011}, {kMessenger, 8000}).Handshake().ClientSends(header).Close();
  // The server speaking first: not the messenger.
  pb::TcpConversation(cap, {kClient, 50012}, {kMessenger, 1863}).Handshake().ServerSends(vmi).ClientSends(vmi).Close();
  // A datagram of 100 bytes, then the follow-up; a first one of 99 bytes.
  pb::UdpExchange(cap, {kClient, 50020}, {kMessenger, 9000})
      .ClientSends(pb::Bytes(100, 0x33))
      .ClientSends(pb::Joined(pb::Raw({0x80, 0, 0, 0, 0, 0, 0, 0}), pb::Text("follow")));
  pb::UdpExchange(cap, {kClient, 50021}, {kMessenger, 9000})
      .ClientSends(pb::Bytes(99, 0x33))
      .ClientSends(pb::Joined(pb::Raw({0x80, 0, 0, 0, 0, 0, 0, 0}), pb::Text("follow")));
  // The header datagram from the server's side; one with a zero in its
  // non-zero run.
  pb::UdpExchange(cap, {kClient, 50022}, {kMessenger, 9001}).ServerSends(HeaderDatagram(0x44));
  pb::UdpExchange(cap, {kClient, 50023}, {kMessenger, 9001}).ServerSends(HeaderDatagram(0x00));
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "baidu", Baidu); }

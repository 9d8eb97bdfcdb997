// Crafted captures of the sina golden test: the portal by host, Referer
// and TLS name, a media client's request, the any-port datagram, and on
// the media ports an opening that waits for the server's answer, one that
// is told at once, and the same just failing.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/http_get.h"
#include "pktbuild/raw_bytes.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.61.0.2");
const pb::Address kPortal = pb::Ip("198.51.100.61");
const pb::Address kMedia = pb::Ip("203.0.113.61");

pb::Bytes Padded(pb::Bytes b, size_t length, uint8_t fill) {
  b.resize(length, fill);
  return b;
}

void Sina(pb::Capture& cap) {
  pb::HttpGet(cap, {kClient, 51001}, {kPortal, 80}, "/", "Host: news.sina.com.cn\r\n");
  pb::HttpGet(cap, {kClient, 51002}, {kPortal, 80}, "/pic.jpg",
              "Host: 198.51.100.61\r\nReferer: http://www.sina.com.cn/\r\n");
  pb::HttpGet(cap, {kClient, 51003}, {kPortal, 80}, "/live/stream.flv",
              "Host: 198.51.100.61\r\nX-Requester: SinaVideoClient\r\n");
  pb::HttpGet(cap, {kClient, 51004}, {kPortal, 80}, "/", "Host: www.sina.com.example\r\n");
  zorv::tls::test::CaptureTlsHandshake(cap, {kClient, 51005}, {kPortal, 443}, "login.sina.com.cn");
  // The any-port datagram: 00 00, its length 24, a kind, sixteen non-zero
  // bytes, a free byte and a zero.
  pb::Bytes any = pb::Raw({0x00, 0x00, 0x00, 0x18, 0x00, 0x17});
  any.insert(any.end(), 16, 0x41);
  any.push_back(0x42);
  any.push_back(0x00);
  pb::UdpExchange(cap, {kClient, 51010}, {kMedia, 23000}).ClientSends(any);
  // The media port: a waiting opening, a keep-alive and the server's
  // answer.
  pb::UdpExchange(cap, {kClient, 51011}, {kMedia, 50001})
      .ClientSends(pb::Raw({0x09, 0xE1, 0x0B, 1, 2, 3, 4, 5, 6, 7, 8}))
      .ClientSends(Padded(pb::Raw({0x34, 0xE1, 0x0B, 9, 9, 0, 0}), 40, 0x6B))
      .ServerSends(Padded(pb::Raw({0x35, 0x00, 0x0B}), 18, 0x61));
  // The final opening, told at once, on the other media port.
  pb::UdpExchange(cap, {kClient, 51012}, {kMedia, 50002})
      .ClientSends(pb::Raw({0x0A, 0xE1, 0x0B, 1, 2, 3, 4, 5, 6, 0, 0}));
  // A waiting opening whose answer is one byte short.
  pb::UdpExchange(cap, {kClient, 51013}, {kMedia, 50001})
      .ClientSends(pb::Raw({0x09, 0xE1, 0x0B, 1, 2, 3, 4, 5, 6, 7, 8}))
      .ServerSends(Padded(pb::Raw({0x35, 0x00, 0x0B}), 17, 0x61));
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "sina", Sina); }

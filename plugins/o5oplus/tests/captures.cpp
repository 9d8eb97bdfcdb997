// Crafted capture of the 050plus golden test: the service's web host, its
// application's User-Agent and a TLS name; signalling datagrams on UDP 6060
// (one with the signature, one with the length big-endian); and RTP media
// inside and just outside the service's media range.
#include <string>

#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.141.0.2");

pb::Bytes Rtp(uint16_t seq) {
  pb::Bytes b = {0x80, 0x00};
  pb::PutU16(b, seq);
  pb::PutU32(b, 160u * seq);
  pb::PutU32(b, 0x05050505u);
  b.resize(b.size() + 160, 0xD5);
  return b;
}

pb::Bytes Signalling(bool little_endian) {
  std::string s(40, '\x33');
  s.replace(0, 4, little_endian ? std::string("\x18\0\0\0", 4) : std::string("\0\0\0\x18", 4));
  s.replace(13, 8, "MintWarp");
  return pb::Text(s);
}

void Http(pb::Capture& cap, uint16_t port, const std::string& headers) {
  capturetest::HttpRequest(cap, {kClient, port}, {pb::Ip("192.0.2.141"), 80}, "GET / HTTP/1.1\r\n" + headers + "\r\n");
}

void Media(pb::Capture& cap, uint16_t port, const pb::Address& server) {
  pb::UdpExchange media(cap, {kClient, port}, {server, 5004});
  for (uint16_t seq = 1; seq <= 3; ++seq) media.ClientSends(Rtp(seq));
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "o5oplus", [](pb::Capture& cap) {
    Http(cap, 50000, "Host: www.050plus.com\r\n");
    Http(cap, 50001, "Host: 192.0.2.141\r\nUser-Agent: 050plus/3.2.1 (iPhone)\r\n");
    t::CaptureTlsHandshake(cap, {kClient, 50002}, {pb::Ip("192.0.2.142"), 443}, "sip.050plus.com");
    pb::UdpExchange(cap, {kClient, 50010}, {pb::Ip("153.142.3.4"), 6060})
        .ClientSends(Signalling(true))
        .ServerSends(Signalling(true));
    pb::UdpExchange(cap, {kClient, 50011}, {pb::Ip("192.0.2.143"), 6060}).ClientSends(Signalling(false));
    Media(cap, 50020, pb::Ip("153.142.0.1"));    // inside the range: 050PLUS
    Media(cap, 50022, pb::Ip("153.142.255.255"));  // its last address: 050PLUS
    Media(cap, 50024, pb::Ip("153.143.0.1"));    // outside: RTP
  });
}

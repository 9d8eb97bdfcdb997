// Crafted captures of the rtcp plug-in's golden tests.
#include <cstdint>

#include "pktbuild/capture_main.h"
#include "pktbuild/learnt_server_captures.h"

namespace {

namespace pb = pktbuild;

// One RTCP packet: version 2, the count, the type, the length in words - 1
// of header plus body (the body a multiple of 4 bytes).
pb::Bytes Rtcp(uint8_t count, uint8_t type, const pb::Bytes& body) {
  pb::Bytes b{static_cast<uint8_t>(0x80 | count), type};
  pb::PutU16(b, static_cast<uint16_t>(body.size() / 4));
  pb::Append(b, body);
  return b;
}

pb::Bytes Cat(std::initializer_list<pb::Bytes> parts) {
  pb::Bytes out;
  for (const pb::Bytes& p : parts) pb::Append(out, p);
  return out;
}

// A sender report (SSRC, NTP time, RTP time, counts, no report blocks) and
// an SDES chunk with the sender's CNAME.
pb::Bytes SenderReport() {
  return Rtcp(0, 200, {0x11, 0x22, 0x33, 0x44, 0xE6, 0x9B, 0x2C, 0x10, 0x80, 0x00, 0x00, 0x00,
                       0x00, 0x01, 0x5F, 0x90, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x1F, 0x40});
}
pb::Bytes Sdes() {
  pb::Bytes body{0x11, 0x22, 0x33, 0x44, 0x01, 12};
  pb::Append(body, pb::Text("alice@host.a"));
  body.push_back(0);
  body.push_back(0);
  return Rtcp(1, 202, body);
}
// Bytes that look random (a cipher's output).
pb::Bytes Noise(size_t n, uint32_t seed) {
  pb::Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = static_cast<uint8_t>(x >> 11);
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "rtcp", [](pb::Capture& cap) {
    const pb::Address a = pb::Ip("10.8.0.2");
    const pb::Address b = pb::Ip("10.8.0.9");
    const pb::Bytes compound = Cat({SenderReport(), Sdes()});

    // A compound report to the odd port: RTCP.
    pb::UdpExchange(cap, {a, 40000}, {b, 5005}).ClientSends(compound);
    // The same bytes to an even port: not taken.
    pb::UdpExchange(cap, {a, 40002}, {b, 5006}).ClientSends(compound);
    // An empty receiver report followed by SDES: windows under 32 bytes are
    // not scored (their bytes are nearly all distinct, whatever made them).
    pb::UdpExchange(cap, {a, 40004}, {b, 5007}).ClientSends(Cat({Rtcp(0, 201, {0x9A, 0x3C, 0x51, 0xE7}), Sdes()}));
    // SRTCP: a receiver report whose body after the SSRC is encrypted, the
    // index and the authentication tag after it.
    pb::Bytes secret{0x9A, 0x3C, 0x51, 0xE7};
    pb::Append(secret, Noise(40, 7));
    pb::UdpExchange(cap, {a, 40006}, {b, 5009}).ClientSends(Cat({Rtcp(1, 201, secret), Noise(14, 8)}));
    // A length that runs past the datagram: refused.
    pb::Bytes cut = SenderReport();
    cut[3] = 9;
    pb::UdpExchange(cap, {a, 40008}, {b, 5011}).ClientSends(cut);
    // Packet type 210 after a valid sender report: refused.
    pb::UdpExchange(cap, {a, 40010}, {b, 5013}).ClientSends(Cat({SenderReport(), Rtcp(0, 210, {0, 0, 0, 0})}));

    // A media server learnt from a DNS answer (the chat service's STUN
    // host): the service's plug-in puts a rule for that address into this
    // plug-in's store, so the server's reports are named after the service
    // as well. The same report to a host nobody answered is RTCP alone.
    capturetest::DnsAnswer(cap, {a, 53010}, pb::Ip("192.0.2.53"), 0x5101, "stun.l.google.com",
                           {dnswire::V4(198, 51, 100, 31)});
    cap.Advance(1000);
    pb::UdpExchange(cap, {a, 40012}, {pb::Ip("198.51.100.31"), 5021}).ClientSends(compound);
    pb::UdpExchange(cap, {a, 40014}, {pb::Ip("198.51.100.32"), 5021}).ClientSends(compound);
  });
}

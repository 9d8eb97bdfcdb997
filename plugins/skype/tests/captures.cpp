// Crafted capture of the skype golden test: an HTTP request to a service
// host with a user hash; a TCP login whose server is then recognised on
// port 443 from the first packet; probe frames whose numbers run across
// three flows of one endpoint; the port-12340 echo; a 3-byte type-13
// exchange; a TLS-looking stream that breaks off after the ClientHello and
// is answered by the service's ServerHello; UDP and TCP flows that carry
// none of the marks; and encrypted-looking TCP exchanges scored by their
// lengths and entropy (named where the hosts' history is not required: the
// skype.rc4 variant).
#include <random>
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

// The hello random of the service's look-alike handshake.
const t::Bytes kServiceRandom("\x5b\x8e\x17\xc2\x30\x64\xa9\x1f\x72\x0d\xe4\x95\x3b\x60\xcf\x11"
                              "\x88\x47\xd6\x09\xbe\x53\x7a\xf1\x26\x9c\x04\xeb\x68\x3d\xb5\x10",
                              32);

// A 79-byte ServerHello record carrying `random`.
t::Bytes ServerHello79(const t::Bytes& random) {
  const t::Bytes body = t::U16(0x0303) + random + t::U8(32) + t::Random('s') + t::U16(0x0005) + t::U8(0);
  return t::RecordBytes(22, t::Message(2, body));
}

// A frame with a 16-bit number, a type byte and filler.
pb::Bytes Frame(uint16_t number, uint8_t type, size_t length, uint8_t seed) {
  pb::Bytes b{static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number), type};
  uint32_t x = 0x9E3779B9u * (seed + 1);
  while (b.size() < length) {
    x = x * 1103515245u + 12345u;
    b.push_back(static_cast<uint8_t>(x >> 24));
  }
  return b;
}

// `length` bytes from a seeded generator: what an encrypted stream looks like.
pb::Bytes RandomBytes(size_t length, std::mt19937& random) {
  pb::Bytes b(length);
  for (uint8_t& c : b) c = static_cast<uint8_t>(random() & 0xFF);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "skype", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.9.0.2");

    // A sign-in page request carrying the user hash: SKYPE, authentication.
    pb::TcpConversation(cap, {client, 50000}, {pb::Ip("192.0.2.10"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET /login?uhash=x0123456789abcdef0123456789abcdef HTTP/1.1\r\nHost: login.skype.com\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();

    // The client's login record header on TCP 33033, from a host without
    // history (the host above is bound to the hash it sent): authentication.
    const pb::Address fresh = pb::Ip("10.9.0.12");
    const pb::Address login = pb::Ip("198.51.100.20");
    pb::TcpConversation(cap, {fresh, 50001}, {login, 33033})
        .Handshake()
        .ClientSends(pb::Bytes{0x16, 0x03, 0x01, 0x00, 0x00})
        .ServerSends(Frame(0x1703, 0x01, 40, 1))
        .Close();
    // The login server learnt: its port 443 is Skype from the first packet.
    cap.Advance(1000000);
    pb::TcpConversation(cap, {fresh, 50002}, {login, 443})
        .Handshake()
        .ClientSends(Frame(7, 0x55, 60, 2))
        .ServerSends(Frame(9, 0x66, 60, 3))
        .Close();

    // Probe frames 100, 102, 104 from one endpoint, each on a new flow:
    // the third flow is Skype probing.
    const pb::Address peer = pb::Ip("10.9.0.4");
    for (uint16_t i = 0; i < 3; ++i) {
      pb::UdpExchange(cap, {pb::Ip("10.9.0.3"), 40000}, {peer, static_cast<uint16_t>(5000 + i)})
          .ClientSends(Frame(static_cast<uint16_t>(100 + 2 * i), 0x02, 30, static_cast<uint8_t>(10 + i)));
      cap.Advance(10000);
    }
    // Probe frames whose numbers do not run (200, 204, 208): nothing.
    for (uint16_t i = 0; i < 3; ++i) {
      pb::UdpExchange(cap, {pb::Ip("10.9.0.3"), 40001}, {peer, static_cast<uint16_t>(6000 + i)})
          .ClientSends(Frame(static_cast<uint16_t>(200 + 4 * i), 0x02, 30, static_cast<uint8_t>(20 + i)));
      cap.Advance(10000);
    }

    // The port-12340 service: the reply starts with the request's word.
    pb::UdpExchange(cap, {client, 41000}, {pb::Ip("192.0.2.30"), 12340})
        .ClientSends(pb::Bytes{0x00, 0x01, 0x02, 0x03, 0x10, 0x20, 0x30, 0x40})
        .ServerSends(pb::Bytes{0x00, 0x01, 0x02, 0x03, 0x99, 0x98, 0x97});

    // A 3-byte peer frame answered by a 3-byte one.
    pb::UdpExchange(cap, {client, 41001}, {pb::Ip("10.9.0.6"), 33100})
        .ClientSends(pb::Bytes{0x12, 0x34, 0x0D})
        .ServerSends(pb::Bytes{0x12, 0x36, 0x0D});

    // A ClientHello, then bytes that are no TLS record: the stream stopped
    // being TLS.  The server's 79-byte hello with the service's random
    // names Skype; the same answer with another random does not.
    const t::Bytes hello = t::RecordBytes(22, t::Message(1, t::ClientHelloBody("")));
    const t::Bytes broken = "\x99\x01\x02\x03\x04\x05\x06\x07";
    pb::TcpConversation(cap, {pb::Ip("10.9.0.30"), 50010}, {pb::Ip("198.51.100.40"), 443})
        .Handshake()
        .ClientSends(pb::Text(hello))
        .ClientSends(pb::Text(broken))
        .ServerSends(pb::Text(ServerHello79(kServiceRandom)))
        .Close();
    pb::TcpConversation(cap, {pb::Ip("10.9.0.31"), 50011}, {pb::Ip("198.51.100.41"), 443})
        .Handshake()
        .ClientSends(pb::Text(hello))
        .ClientSends(pb::Text(broken))
        .ServerSends(pb::Text(ServerHello79(t::Random('R'))))
        .Close();

    // Frames of a type Skype does not send, and a TCP exchange without
    // any login mark: not claimed.
    pb::UdpExchange(cap, {client, 41002}, {pb::Ip("10.9.0.7"), 33200})
        .ClientSends(Frame(1, 0x04, 40, 30))
        .ServerSends(Frame(2, 0x04, 40, 31));
    pb::TcpConversation(cap, {client, 50003}, {pb::Ip("10.9.0.8"), 2000})
        .Handshake()
        .ClientSends(pb::Text("hello there, this is no login\r\n"))
        .ServerSends(pb::Text("and neither is this\r\n"))
        .Close();

    // Payloads of 44, 44, 9 and 43 bytes in turn (the second length
    // profile) between two ports above 1024: random bytes pass the entropy
    // test, zero bytes of the same lengths never do.
    std::mt19937 random(5145);
    for (uint16_t i = 0; i < 3; ++i) {
      const bool zeros = i == 2;
      auto payload = [&](size_t n) { return zeros ? pb::Bytes(n, 0) : RandomBytes(n, random); };
      pb::TcpConversation(cap, {pb::Ip("10.9.0.40"), static_cast<uint16_t>(50100 + i)},
                          {pb::Ip("198.51.100.50"), 40000})
          .Handshake()
          .ClientSends(payload(44))
          .ServerSends(payload(44))
          .ClientSends(payload(9))
          .ServerSends(payload(43))
          .Close();
    }
  });
}

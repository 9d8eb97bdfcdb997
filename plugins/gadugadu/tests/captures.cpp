// Crafted capture of the gadugadu golden test: web requests by Host and by
// User-Agent, TLS handshakes by server name, and the media chain from the
// DNS answer for the relay host to the media peer's exchange.
#include <string>

#include "pktbuild/dns_wire.h"
#include "pktbuild/http_get.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.7.0.2");
const pb::Address kResolver = pb::Ip("192.0.2.53");
const pb::Address kWeb = pb::Ip("192.0.2.80");
const pb::Address kRelay = pb::Ip("198.51.100.10");
const pb::Address kRelayOther = pb::Ip("198.51.100.11");
const pb::Address kPeer = pb::Ip("203.0.113.5");

void Get(pb::Capture& cap, uint16_t client_port, const std::string& headers) {
  pb::HttpGet(cap, {kClient, client_port}, {kWeb, 80}, "/", headers);
}

void TlsHandshake(pb::Capture& cap, uint16_t client_port, const char* name) {
  t::CaptureTlsHandshake(cap, {kClient, client_port}, {kWeb, 443}, name);
}

// n bytes, the first `first`.
pb::Bytes Payload(size_t n, uint8_t first) {
  pb::Bytes b(n, 0x11);
  b[0] = first;
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "gadugadu", [](pb::Capture& cap) {
    using namespace dnswire;
    // Web: the domain itself, a sub-domain of the other one, the Android
    // client's User-Agent on another host, and a host that only ends like
    // the domain.
    Get(cap, 50001, "Host: gg.pl\r\n");
    Get(cap, 50002, "Host: www.gadu-gadu.pl\r\n");
    Get(cap, 50003, "Host: example.com\r\nUser-Agent: GG-Android/7.4.1\r\n");
    Get(cap, 50004, "Host: notgg.pl\r\n");
    // TLS: sub-domains of both domains, and the bare domain (not a TLS row).
    TlsHandshake(cap, 50010, "login.gg.pl");
    TlsHandshake(cap, 50011, "api.gadu-gadu.pl");
    TlsHandshake(cap, 50012, "gg.pl");

    // The relay host resolves to two addresses: only the first is followed.
    pb::UdpExchange(cap, {kClient, 50020}, {kResolver, 53})
        .ClientSends(pb::Text(QueryFor(0x4001, "relay.gadu-gadu.pl")))
        .ServerSends(pb::Text(ResponseFor(0x4001, "relay.gadu-gadu.pl",
                                          {Record(Pointer(12), kA, V4(198, 51, 100, 10)),
                                           Record(Pointer(12), kA, V4(198, 51, 100, 11))})));
    cap.Advance(100000);
    // A flow to the second address stays unnamed; one to the first, on any
    // port, is media from its first packet and teaches the client's port.
    pb::UdpExchange(cap, {kClient, 40001}, {kRelayOther, 8000}).ClientSends(Payload(40, 0x01));
    pb::UdpExchange(cap, {kClient, 40000}, {kRelay, 8000}).ClientSends(Payload(40, 0x01)).ServerSends(Payload(40, 0x02));
    cap.Advance(100000);
    // From that client port: a 67-byte datagram is not the probe, a
    // 68-byte one is, and it teaches the client's address.
    pb::UdpExchange(cap, {kClient, 40000}, {kPeer, 6000}).ClientSends(Payload(67, 0x60));
    pb::UdpExchange(cap, {kClient, 40000}, {kPeer, 6001}).ClientSends(Payload(68, 0x60));
    cap.Advance(100000);
    // The media exchange of that client on a new port: 52 bytes out, 276
    // back.
    pb::UdpExchange(cap, {kClient, 40002}, {kPeer, 6002})
        .ClientSends(Payload(52, 0x60))
        .ServerSends(Payload(276, 0x60))
        .ClientSends(Payload(100, 0x60));
  });
}

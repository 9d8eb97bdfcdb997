// Crafted capture of the lync golden test: a SIP call of the client whose
// answer's audio and video flows carry the client's media labels, a TLS
// connection to a SIP pool of the service whose client's later RTP flow is
// named, a hosted front end, the client's web requests and address-book
// download, a relay STUN message, a file-transfer greeting, and look-alikes
// that stay unnamed.
#include <string>

#include "pktbuild/request_captures.h"
#include "pktbuild/sip_messages.h"
#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

// An RTP packet of payload type 0 (160 bytes of G.711).
pb::Bytes Rtp(uint16_t seq, uint32_t ssrc = 0x1234ABCDu) {
  pb::Bytes b = {0x80, 0x00};
  pb::PutU16(b, seq);
  pb::PutU32(b, 160u * seq);
  pb::PutU32(b, ssrc);
  b.resize(b.size() + 160, 0xD5);
  return b;
}

void Tls(pb::Capture& cap, const pb::Endpoint& client, const pb::Endpoint& server, const std::string& name) {
  const t::Bytes hello = t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, name}}))));
  const t::Bytes flight = t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""));
  pb::TcpConversation(cap, client, server)
      .Handshake()
      .ClientSends(pb::Bytes(hello.begin(), hello.end()))
      .ServerSends(pb::Bytes(flight.begin(), flight.end()))
      .ClientAcks()
      .Close();
}

std::string U16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string Attr(uint16_t type, const std::string& value) {
  std::string a = U16(type) + U16(static_cast<uint16_t>(value.size())) + value;
  while (a.size() % 4) a += '\0';
  return a;
}
std::string Stun(uint16_t type, const std::string& attributes) {
  return U16(type) + U16(static_cast<uint16_t>(attributes.size())) + std::string("\x21\x12\xA4\x42", 4) +
         std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12) + attributes;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "lync", [](pb::Capture& cap) {
    const pb::Address caller = pb::Ip("10.40.0.2");
    const pb::Address edge = pb::Ip("192.0.2.40");

    // A call of the client: its answer announces audio on 30000 and video
    // on 30002.
    siptest::Sip sip;
    sip.user_agent = "UCCAPI/15.0.4569.1503 OC/15.0.4569.1503 (Microsoft Lync)";
    pb::UdpExchange(cap, {caller, 5060}, {edge, 5060})
        .ClientSends(pb::Text(sip.Request("INVITE", "sip:bob@example.com", 1,
                                          siptest::Sdp("10.40.0.2", "audio 49170 RTP/AVP 0|video 51372 RTP/AVP 34"))))
        .ServerSends(pb::Text(sip.Response("200 OK", "INVITE", 1,
                                           siptest::Sdp("192.0.2.40", "audio 30000 RTP/AVP 0|video 30002 RTP/AVP 34"))));
    pb::UdpExchange(cap, {caller, 49170}, {edge, 30000}).ClientSends(Rtp(1)).ServerSends(Rtp(1)).ClientSends(Rtp(2));
    pb::UdpExchange(cap, {caller, 51372}, {edge, 30002}).ClientSends(Rtp(7));

    // A SIP pool of the service: its client's RTP flow at the end of the
    // capture is the client's media.
    const pb::Address client = pb::Ip("10.40.0.3");
    Tls(cap, {client, 50000}, {pb::Ip("192.0.2.41"), 443}, "sippoolbl20a01.infra.lync.com");

    // A hosted front end, and a pool name in upper case (no control label).
    Tls(cap, {pb::Ip("10.40.0.4"), 50001}, {pb::Ip("192.0.2.42"), 443}, "webdir.online.lync.com");
    Tls(cap, {pb::Ip("10.40.0.4"), 50002}, {pb::Ip("192.0.2.41"), 443}, "SIPPOOLBL20A01.infra.lync.com");

    // The client's web requests: its User-Agent, and an address-book file.
    const pb::Address web = pb::Ip("192.0.2.43");
    capturetest::HttpRequest(cap, {client, 50003}, {web, 80}, "GET /cwa HTTP/1.1\r\nHost: 192.0.2.43\r\nUser-Agent: OC/4.0.7577.0\r\n\r\n");
    capturetest::HttpRequest(cap, {client, 50004}, {web, 80},
         "GET /Abs/Int/Handler/F-1a2b.lsabs HTTP/1.1\r\nHost: 192.0.2.43\r\nUser-Agent: Mozilla/5.0\r\n\r\n");
    capturetest::HttpRequest(cap, {client, 50005}, {web, 80},
         "GET /Abs/Ext/Handler/F-1a2b.lsabs HTTP/1.1\r\nHost: 192.0.2.43\r\nUser-Agent: Mozilla/5.0\r\n\r\n");

    // A relay request with the client's implementation version.
    pb::UdpExchange(cap, {client, 50030}, {pb::Ip("192.0.2.44"), 3478})
        .ClientSends(pb::Text(Stun(0x0003, Attr(0x0006, "alice") + Attr(0x8070, std::string("\0\0\0\x02", 4)))));

    // A file transfer, and a greeting that ends with LF only.
    pb::TcpConversation(cap, {client, 50006}, {pb::Ip("10.40.0.20"), 6891})
        .Handshake()
        .ClientSends(pb::Text("VER MSN_SECURE_FTP\r\n"))
        .ServerSends(pb::Text("VER MSN_SECURE_FTP\r\n"))
        .ClientAcks()
        .Close();
    pb::TcpConversation(cap, {client, 50007}, {pb::Ip("10.40.0.20"), 6892})
        .Handshake()
        .ClientSends(pb::Text("VER MSN_SECURE_FTP\n"))
        .ServerSends(pb::Text("VER MSN_SECURE_FTP\n"))
        .ClientAcks()
        .Close();

    // The client's call media, on a port of its own towards a media peer
    // (the pool's client address reaches every worker), and the same RTP
    // from a host that never met the service, which is plain RTP.
    pb::UdpExchange media(cap, {client, 50020}, {pb::Ip("198.51.100.7"), 3480});
    for (uint16_t seq = 1; seq <= 4; ++seq) media.ClientSends(Rtp(seq, 0x5A5A0001u));
    pb::UdpExchange other(cap, {pb::Ip("10.40.0.9"), 50020}, {pb::Ip("198.51.100.7"), 3482});
    for (uint16_t seq = 1; seq <= 4; ++seq) other.ClientSends(Rtp(seq, 0x5A5A0002u));
  });
}

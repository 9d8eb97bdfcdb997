// Crafted captures of the spdy plug-in's golden tests: argv[1] is the
// directory the .pcap file goes to.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/tls_wire.h"
#include "spdy_frames.h"

namespace {

using namespace pktbuild;
namespace s = zorv::spdy::test;
namespace t = zorv::tls::test;

const char* const kClient = "10.7.0.2";

// A cleartext SPDY/3 request on stream 1 and its reply.
void SpdyExchange(Capture& cap, uint16_t port, const std::string& host) {
  s::Compressor client, server;
  const s::Headers request = {{":method", "GET"}, {":path", "/index.html"}, {":version", "HTTP/1.1"},
                              {":host", host}, {":scheme", "http"}, {"user-agent", "spdy-client/1.0"}};
  const s::Headers reply = {{":status", "200 OK"}, {":version", "HTTP/1.1"}, {"content-type", "text/html"}};
  TcpConversation(cap, {Ip(kClient), port}, {Ip("192.0.2.141"), 6121})
      .Handshake()
      .ClientSends(Text(s::Settings() + s::SynStream(1, 0x01, client.Block(request))))
      .ServerSends(Text(s::Settings() + s::SynReply(1, 0, server.Block(reply)) + s::Data(1, 0x01, "<html></html>")))
      .ClientAcks()
      .Close();
}

void TlsWithAlpn(Capture& cap, uint16_t port, const std::string& alpn) {
  const t::Bytes hello = t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::TypicalClientExtensions())));
  const t::Bytes flight = t::RecordBytes(22, t::Message(2, t::ServerHelloBody(t::AlpnExtension({alpn}))) +
                                                 t::Message(11, t::CertificateBody({t::Certificate()})) +
                                                 t::Message(14, ""));
  TcpConversation(cap, {Ip(kClient), port}, {Ip("192.0.2.142"), 443})
      .Handshake()
      .ClientSends(Text(hello))
      .ServerSends(Text(flight))
      .ClientAcks()
      .Close();
}

void FirstBytes(Capture& cap, uint16_t port, uint16_t server_port, const std::string& client, const std::string& server) {
  TcpConversation(cap, {Ip(kClient), port}, {Ip("192.0.2.143"), server_port})
      .Handshake()
      .ClientSends(Text(client))
      .ServerSends(Text(server))
      .ClientAcks()
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return WriteCaptureFile(argc, argv, "spdy", [](Capture& cap) {
    // Cleartext SPDY/3: a proxy site's host is claimed by its Host rule;
    // another host stays SPDY.
    SpdyExchange(cap, 44001, "www.hidemyass.com");
    SpdyExchange(cap, 44002, "www.example.com:6121");
    // SPDY/2 is named, not parsed.
    FirstBytes(cap, 44003, 6121, s::Settings(0, 2), s::Settings(0, 2));
    // HTTP/2 with prior knowledge: the preface, then SETTINGS.
    const std::string settings("\x00\x00\x00\x04\x00\x00\x00\x00\x00", 9);
    FirstBytes(cap, 44004, 80, std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + settings, settings);
    // Neither: a binary protocol on the SPDY test port.
    FirstBytes(cap, 44005, 6121, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9), "ok");
    // TLS: the negotiated protocol names what runs inside.
    TlsWithAlpn(cap, 44011, "spdy/3.1");
    TlsWithAlpn(cap, 44012, "h2");
    TlsWithAlpn(cap, 44013, "HTTP-draft-04/2.0");
  });
}

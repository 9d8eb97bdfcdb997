// Crafted capture of the nimbuzz golden test: the messenger's site, its
// shop and file-store hosts, its file bucket on Amazon S3 (without the
// amazon plug-in), a TLS connection and an XMPP stream to its domain.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

using namespace pktbuild;
namespace t = zorv::tls::test;

Bytes ClientHello(const std::string& server_name) {
  const t::Bytes hello =
      t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, server_name}}) + t::Extension(23, ""))));
  return Bytes(hello.begin(), hello.end());
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

void Request(Capture& cap, uint16_t port, const char* server, const std::string& host, const std::string& uri) {
  TcpConversation(cap, {Ip("10.31.0.2"), port}, {Ip(server), 80})
      .Handshake()
      .ClientSends(Text("GET " + uri + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: Nimbuzz/2.0\r\n\r\n"))
      .ServerSends(Text(kOk))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return WriteCaptureFile(argc, argv, "nimbuzz", [](Capture& cap) {
    Request(cap, 52000, "198.51.100.50", "nimbuzz.com", "/");
    Request(cap, 52001, "198.51.100.51", "world.nimbuzz.com", "/shop/stickers");
    Request(cap, 52002, "198.51.100.52", "mms.nimbuzz.com", "/files/4711.jpg");
    Request(cap, 52003, "198.51.100.53", "www.nimbuzz.com", "/en/download");
    Request(cap, 52004, "198.51.100.54", "nimbuzz.s3.amazonaws.com", "/avatars/4711.png");
    TcpConversation(cap, {Ip("10.31.0.2"), 52005}, {Ip("198.51.100.50"), 443})
        .Handshake()
        .ClientSends(ClientHello("nimbuzz.com"))
        .Close();
    TcpConversation(cap, {Ip("10.31.0.2"), 52006}, {Ip("198.51.100.55"), 5222})
        .Handshake()
        .ClientSends(Text("<?xml version='1.0'?><stream:stream to='nimbuzz.com' xmlns='jabber:client' "
                          "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>"))
        .ServerSends(Text("<?xml version='1.0'?><stream:stream from='nimbuzz.com' id='4711' xmlns='jabber:client' "
                          "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>"))
        .Close();
  });
}

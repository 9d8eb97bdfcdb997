// Crafted capture of the meebo golden test: the web messenger's start page
// with an embedded application's network in the Referer (not registered:
// MEEBO alone), a mobile request, a file of its content-delivery domain, a
// TLS connection to the messenger and a request to another site.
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

std::string Get(const std::string& uri, const std::string& headers) {
  return "GET " + uri + " HTTP/1.1\r\n" + headers + "Accept: */*\r\n\r\n";
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok";

}  // namespace

int main(int argc, char** argv) {
  return WriteCaptureFile(argc, argv, "meebo", [](Capture& cap) {
    const Address client = Ip("10.30.0.2");
    const Address site = Ip("198.51.100.40");
    TcpConversation(cap, {client, 51000}, {site, 80})
        .Handshake()
        .ClientSends(Text(Get("/cmd/start?type=core", "Host: www.meebo.com\r\n"
                                                      "Referer: http://www.meebo.com/app/?n=chess&lang=en\r\n")))
        .ServerSends(Text(kOk))
        .Close();
    TcpConversation(cap, {client, 51001}, {site, 80})
        .Handshake()
        .ClientSends(Text(Get("/mobile/", "Host: m.meebo.com\r\nUser-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 5_0)\r\n")))
        .ServerSends(Text(kOk))
        .Close();
    TcpConversation(cap, {client, 51002}, {Ip("198.51.100.41"), 80})
        .Handshake()
        .ClientSends(Text(Get("/skin/default/buddylist.css", "Host: s.meebocdn.net\r\n"
                                                             "Referer: http://www.meebo.com/\r\n")))
        .ServerSends(Text(kOk))
        .Close();
    TcpConversation(cap, {client, 51003}, {site, 443})
        .Handshake()
        .ClientSends(ClientHello("www.meebo.com"))
        .Close();
    TcpConversation(cap, {client, 51004}, {Ip("198.51.100.42"), 80})
        .Handshake()
        .ClientSends(Text(Get("/", "Host: www.example.com\r\nReferer: http://www.meebo.com/?n=chess\r\n")))
        .ServerSends(Text(kOk))
        .Close();
  });
}

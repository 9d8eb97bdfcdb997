// Crafted capture of the akamai golden test: a delivery request embedded
// in a site's page (credited to the site), the company's web site, a
// NetSession download request, an edge server's answer, a TLS hello of a
// delivery name, and NetSession datagrams on UDP: a greeting answered
// alike, a greeting and its follow-up, and a greeting of other bytes.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.141.0.2");
const pb::Address kEdge = pb::Ip("198.51.100.141");
const pb::Address kPeer = pb::Ip("203.0.113.141");
const std::string kGreeting("\x05\x03\xFF\xFF\x00\x00", 6);

void Get(pb::Capture& cap, uint16_t port, const std::string& headers) {
  capturetest::HttpRequest(cap, {kClient, port}, {kEdge, 80}, "GET /v/1.mp4 HTTP/1.1\r\n" + headers + "\r\n");
}

void Akamai(pb::Capture& cap) {
  Get(cap, 50001, "Host: media.bbc.co.uk.edgesuite.net\r\nReferer: http://www.bbc.co.uk/news/world\r\n");
  Get(cap, 50002, "Host: www.akamai.com\r\n");
  Get(cap, 50003, "Host: 198.51.100.141\r\nUser-Agent: Akamai NetSession Interface 1.9.3\r\n");
  pb::TcpConversation(cap, {kClient, 50004}, {kEdge, 80})
      .Handshake()
      .ClientSends(pb::Text("GET / HTTP/1.1\r\nHost: 198.51.100.141\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nServer: AkamaiGHost\r\nContent-Length: 0\r\n\r\n"))
      .Close();
  t::CaptureTlsHandshake(cap, {kClient, 50005}, {kEdge, 443}, "a248.e.akamai.net");

  pb::UdpExchange(cap, {kClient, 50100}, {kPeer, 52000})
      .ClientSends(pb::Text(kGreeting))
      .ServerSends(pb::Text(kGreeting));
  pb::UdpExchange(cap, {kClient, 50101}, {kPeer, 52001})
      .ClientSends(pb::Text(kGreeting))
      .ClientSends(pb::Text(std::string("\x05\x00\x00\x7a\x10\x00\x01\x03", 8)));
  pb::UdpExchange(cap, {kClient, 50102}, {kPeer, 52002})
      .ClientSends(pb::Text(std::string("\x05\x03\xFF\xFF\x00\x01", 6)))
      .ServerSends(pb::Text(kGreeting));
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "akamai", Akamai); }

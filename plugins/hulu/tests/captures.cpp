// Crafted captures of the hulu golden test: the site and a TLS name; a
// Flash media server's answer to a request of the site's pages naming a
// server in its <ip> element, after which the client's RTMP connection to
// that server reads HULU (another server's does not); a DNS answer for
// the streaming host whose servers become pairs too; requests to a
// delivery network with the site's Referer, another site's, and none
// (with the site's Referer on the next request of the connection).
#include <string>

#include "pktbuild/dns_wire.h"
#include "pktbuild/rtmp_wire.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace rw = rtmpwire;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.5.0.2");
const pb::Address kWeb = pb::Ip("198.51.100.80");
const pb::Address kEdge = pb::Ip("198.51.100.81");
const pb::Address kMedia = pb::Ip("198.51.100.23");
const pb::Address kResolver = pb::Ip("192.0.2.53");

std::string Request(const std::string& uri, const std::string& headers) {
  return "GET " + uri + " HTTP/1.1\r\n" + headers + "\r\n";
}
std::string Answer(const std::string& headers, const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void Get(pb::Capture& cap, uint16_t port, const pb::Address& server, const std::string& request,
         const std::string& answer) {
  pb::TcpConversation(cap, {kClient, port}, {server, 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text(answer))
      .Close();
}

void Rtmp(pb::Capture& cap, uint16_t port, const pb::Address& server) {
  pb::TcpConversation(cap, {kClient, port}, {server, 1935})
      .Handshake()
      .ClientSends(pb::Text(rw::FirstFlight()))
      .ServerSends(pb::Text(rw::FirstFlight() + rw::Echo()))
      .ClientSends(pb::Text(rw::Echo()))
      .ClientSends(pb::Text(rw::Connect("http://player.example.net/p.swf", "")))
      .ServerSends(pb::Text(std::string(200, '\x05')))
      .Close();
}

void Video(pb::Capture& cap) {
  const std::string plain = Answer("", "");
  Get(cap, 53001, kWeb, Request("/", "Host: www.hulu.com\r\n"), plain);
  t::CaptureTlsHandshake(cap, {kClient, 53002}, {kWeb, 443}, "secure.hulu.com");
  // The Flash media server's answer to the player of a page of the site.
  Get(cap, 53003, kEdge,
      Request("/fcs/ident", "Host: cp39465.edgefcs.example\r\nReferer: http://www.hulu.com/watch/10\r\n"),
      Answer("Server: FlashCom/3.5.7\r\nContent-Type: application/xml\r\n",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fcs><ip>198.51.100.23</ip></fcs>"));
  // The streaming host's DNS answer: three servers for the asking client.
  using namespace dnswire;
  pb::UdpExchange(cap, {kClient, 53004}, {kResolver, 53})
      .ClientSends(pb::Text(QueryFor(0x3001, "hulufl.fplive.net")))
      .ServerSends(pb::Text(ResponseFor(0x3001, "hulufl.fplive.net",
                                        {Record(Pointer(12), kA, V4(203, 0, 113, 31)),
                                         Record(Pointer(12), kA, V4(203, 0, 113, 32)),
                                         Record(Pointer(12), kA, V4(203, 0, 113, 33))})));
  cap.Advance(1000000);
  Rtmp(cap, 53010, kMedia);                 // the Flash answer's server: HULU
  Rtmp(cap, 53011, pb::Ip("203.0.113.32"));  // a server of the DNS answer: HULU
  Rtmp(cap, 53012, pb::Ip("198.51.100.24"));  // no pair: RTMP only
  // A delivery network's host with the site's Referer, another site's,
  // and none and then the site's on the next request.
  Get(cap, 53020, kEdge, Request("/v/1.flv", "Host: a1.hulu.llnwd.net\r\nReferer: http://www.hulu.com/watch/10\r\n"),
      plain);
  Get(cap, 53021, kEdge, Request("/v/1.flv", "Host: a1.hulu.llnwd.net\r\nReferer: http://www.example.com/\r\n"), plain);
  pb::TcpConversation(cap, {kClient, 53022}, {kEdge, 80})
      .Handshake()
      .ClientSends(pb::Text(Request("/v/1.flv", "Host: a1.hulu.com.edgesuite.net\r\n")))
      .ServerSends(pb::Text(plain))
      .ClientSends(pb::Text(Request("/v/2.flv", "Host: a1.hulu.com.edgesuite.net\r\nReferer: http://www.hulu.com/\r\n")))
      .ServerSends(pb::Text(plain))
      .Close();
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "hulu", Video); }

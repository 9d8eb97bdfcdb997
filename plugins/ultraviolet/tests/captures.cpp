// Crafted capture of the ultraviolet golden test: requests to the service's
// site at a partner, from its own pages and under its player path, a TLS
// name of its domain, and a plain web request that is none of these; then
// a DNS answer for the partner site (two servers and the unspecified
// address) and one of 40 addresses, followed by TCP connections on other
// ports to each learnt
// server, to a server the answer did not name, and to a learnt server after
// its rule expired.  Run with four worker threads: the connections that
// test the learnt rules are classified on other workers than the answer.
#include <string>
#include <vector>

#include "pktbuild/dns_wire.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"
#include "pktbuild/http_get.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.9.0.2");
const pb::Address kResolver = pb::Ip("192.0.2.53");
const pb::Address kWeb = pb::Ip("198.51.100.80");

void Get(pb::Capture& cap, uint16_t client_port, const std::string& uri, const std::string& headers) {
  pb::HttpGet(cap, {kClient, client_port}, {kWeb, 80}, uri, headers);
}

void Opaque(pb::Capture& cap, uint16_t client_port, const char* server, uint16_t port) {
  pb::TcpConversation(cap, {kClient, client_port}, {pb::Ip(server), port})
      .Handshake()
      .ClientSends(pb::Text(std::string(48, '\x5A')))
      .ServerSends(pb::Text(std::string(48, '\xA5')))
      .Close();
}

void Service(pb::Capture& cap) {
  Get(cap, 50001, "/library", "Host: uv.vudu.com\r\n");
  Get(cap, 50002, "/img/logo.png", "Host: cdn.example.net\r\nReferer: http://www.uvvu.com/signin\r\n");
  Get(cap, 50003, "/uv/spe/player.swf", "Host: media.example.org\r\n");
  Get(cap, 50004, "/index.html", "Host: www.example.com\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 50005}, {kWeb, 443}, "www.uvvu.com");

  using namespace dnswire;
  pb::UdpExchange(cap, {kClient, 53001}, {kResolver, 53})
      .ClientSends(pb::Text(QueryFor(0x7701, "uv.vudu.com")))
      .ServerSends(pb::Text(ResponseFor(0x7701, "uv.vudu.com",
                                        {Record(Pointer(12), kA, V4(203, 0, 113, 45)),
                                         Record(Pointer(12), kA, V4(0, 0, 0, 0)),
                                         Record(Pointer(12), kA, V4(203, 0, 113, 41))})));
  // An answer of 40 addresses teaches all of them.
  std::vector<std::string> forty;
  for (int i = 0; i < 40; ++i) forty.push_back(Record(Pointer(12), kA, V4(203, 0, 114, static_cast<uint8_t>(i + 1))));
  pb::UdpExchange(cap, {kClient, 53002}, {kResolver, 53})
      .ClientSends(pb::Text(QueryFor(0x7702, "dece.example")))
      .ServerSends(pb::Text(ResponseFor(0x7702, "dece.example", forty)));
  // More datagrams between the same two hosts (so on the answer's worker)
  // than the reader may queue for one worker: the reader reaches the later
  // connections only after that worker has handled the answer.
  pb::UdpExchange filler(cap, {kClient, 40000}, {kResolver, 9999});
  for (int i = 0; i < 5000; ++i) filler.ClientSends(pb::Text("tick"));
  cap.Advance(1000000);
  Opaque(cap, 50100, "203.0.113.45", 8443);
  Opaque(cap, 50101, "203.0.113.41", 1935);
  Opaque(cap, 50102, "203.0.113.42", 8443);  // not in the answer
  Opaque(cap, 50103, "203.0.113.49", 8443);  // the unspecified answer taught nothing
  Opaque(cap, 50105, "203.0.114.1", 8443);   // the long answer's first,
  Opaque(cap, 50106, "203.0.114.33", 8443);  // its 33rd
  Opaque(cap, 50107, "203.0.114.40", 8443);  // and its last address
  cap.Advance(125000000);
  Opaque(cap, 50104, "203.0.113.45", 8443);  // 125 s later: expired
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "ultraviolet", Service); }

// Crafted captures of the youtube golden tests.  youtube: a watch-page GET
// with its query and Referer and a Location answer, video-delivery hosts
// with and without the node mark, a short link, TLS server names of the
// site, a delivery node and thumbnail hosts.  youtubedns: the DNS answer
// for the front end, then TCP 443 connections to the learnt address from
// the client that asked, from another client, and after the rule expired.
#include <string>

#include "pktbuild/dns_wire.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.8.0.2");
const pb::Address kOtherClient = pb::Ip("10.8.0.3");
const pb::Address kResolver = pb::Ip("192.0.2.53");
const pb::Address kWeb = pb::Ip("198.51.100.80");
const pb::Address kFrontEnd = pb::Ip("203.0.113.190");

void Get(pb::Capture& cap, uint16_t client_port, const std::string& uri, const std::string& headers,
         const std::string& answer_headers = "") {
  pb::TcpConversation(cap, {kClient, client_port}, {kWeb, 80})
      .Handshake()
      .ClientSends(pb::Text("GET " + uri + " HTTP/1.1\r\n" + headers + "\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\n" + answer_headers + "Content-Length: 0\r\n\r\n"))
      .Close();
}

void Pages(pb::Capture& cap) {
  // The watch page: video id, feature, a parameter named v only, a pair
  // without '=', devKey in capitals, then a later request on the same
  // connection is not part of this capture.
  Get(cap, 50001, "/watch?v=dQw4w9WgXcQ&feature=youtu.be&nothing&DEVKEY=abc123&t=42",
      "Host: www.youtube.com\r\nReferer: http://www.youtube.com/results?search_query=rick&category=music\r\n");
  // The short link redirecting to the watch page.
  Get(cap, 50002, "/dQw4w9WgXcQ", "Host: youtu.be\r\n",
      "Location: http://www.youtube.com/watch?v=dQw4w9WgXcQ&feature=youtu.be\r\n");
  // A video-delivery node, and a host of the delivery domain without the
  // node mark.
  Get(cap, 50003, "/videoplayback?itag=22&mime=video%2Fmp4&clen=1048576&dur=212.091&ratebypass=yes",
      "Host: r4---sn-4g5e6nsz.googlevideo.com\r\n");
  Get(cap, 50004, "/generate_204", "Host: redirector.googlevideo.com\r\n");
  // A request that only a page of the site refers to.
  Get(cap, 50005, "/ad.js", "Host: ads.example.net\r\nReferer: http://www.youtube.com/watch?v=dQw4w9WgXcQ\r\n");
  // TLS server names.
  const char* names[] = {"www.youtube.com", "rr2---sn-4g5edn7s.googlevideo.com", "rr2.googlevideo.com",
                         "yt3.ggpht.com", "yt.ggpht.com", "ytimg.ggpht.com", "lh3.yt3.ggpht.com"};
  uint16_t port = 50010;
  for (const char* n : names) t::CaptureTlsHandshake(cap, {kClient, port++}, {kWeb, 443}, n);
}

void Answer(pb::Capture& cap, const pb::Address& client, uint16_t port, uint16_t id, const std::string& first) {
  using namespace dnswire;
  // www.youtube.com CNAME youtube-ui.l.google.com, then two addresses.
  pb::UdpExchange(cap, {client, port}, {kResolver, 53})
      .ClientSends(pb::Text(QueryFor(id, "www.youtube.com")))
      .ServerSends(pb::Text(ResponseFor(id, "www.youtube.com",
                                        {Record(Pointer(12), kCname, Name("youtube-ui.l.google.com")),
                                         Record(Name("youtube-ui.l.google.com"), kA, first),
                                         Record(Name("youtube-ui.l.google.com"), kA, V4(203, 0, 113, 191))})));
}

// The answer alone, as in a capture begun after the question: the client
// that asked is its destination.
void AnswerOnly(pb::Capture& cap, const pb::Address& client, uint16_t port, uint16_t id) {
  using namespace dnswire;
  pb::UdpExchange(cap, {kResolver, 53}, {client, port})
      .ClientSends(pb::Text(ResponseFor(id, "www.youtube.com",
                                        {Record(Pointer(12), kCname, Name("youtube-ui.l.google.com")),
                                         Record(Name("youtube-ui.l.google.com"), kA, V4(203, 0, 113, 192))})));
}

void Https(pb::Capture& cap, const pb::Address& client, uint16_t port, const pb::Address& server) {
  pb::TcpConversation(cap, {client, port}, {server, 443})
      .Handshake()
      .ClientSends(pb::Text(std::string(64, '\x17')))
      .ServerSends(pb::Text(std::string(64, '\x17')))
      .Close();
}

void FrontEnds(pb::Capture& cap) {
  using dnswire::V4;
  Answer(cap, kClient, 53001, 0x5101, V4(203, 0, 113, 190));
  // A first address that is a multicast group is never learnt.
  Answer(cap, kOtherClient, 53002, 0x5102, V4(224, 0, 0, 1));
  AnswerOnly(cap, kOtherClient, 53003, 0x5103);
  cap.Advance(1000000);
  Https(cap, kClient, 50100, kFrontEnd);           // the asking client: YOUTUBE
  Https(cap, kOtherClient, 50101, kFrontEnd);      // another client: not
  Https(cap, kClient, 50102, pb::Ip("203.0.113.191"));  // the second address: not learnt
  Https(cap, kOtherClient, 50104, pb::Ip("224.0.0.1"));  // the multicast answer: not learnt
  Https(cap, kOtherClient, 50105, pb::Ip("203.0.113.192"));  // asked before the capture began: YOUTUBE
  cap.Advance(100000000);
  Https(cap, kClient, 50103, kFrontEnd);           // 100 s after the last use: expired
}

}  // namespace

int main(int argc, char** argv) {
  const int rc = pb::WriteCaptureFile(argc, argv, "youtube", Pages);
  return rc ? rc : pb::WriteCaptureFile(argc, argv, "youtubedns", FrontEnds);
}

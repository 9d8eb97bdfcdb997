// Crafted captures of the pandora golden test: the site's pages, its
// audio hosts (an "audio-" host, a "cdn" host and one without the mark),
// a request made from a page of the site to another host and a later one
// that the learnt Referer rule names, a client the rule is not for, and a
// TLS name.
#include <string>

#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.6.0.2");
const pb::Address kOtherClient = pb::Ip("10.6.0.3");
const pb::Address kWeb = pb::Ip("198.51.100.60");
const pb::Address kAds = pb::Ip("203.0.113.61");

void Get(pb::Capture& cap, const pb::Address& client, uint16_t port, const pb::Address& server, const std::string& uri,
         const std::string& headers) {
  pb::TcpConversation(cap, {client, port}, {server, 80})
      .Handshake()
      .ClientSends(pb::Text("GET " + uri + " HTTP/1.1\r\n" + headers + "\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
      .Close();
}

void Radio(pb::Capture& cap) {
  Get(cap, kClient, 52001, kWeb, "/", "Host: www.pandora.com\r\n");
  // Audio: an "audio-" host and a "cdn" host; a media host without the mark.
  Get(cap, kClient, 52002, kWeb, "/access/123.mp3", "Host: audio-3.pandora.com\r\n");
  Get(cap, kClient, 52003, kWeb, "/access/124.mp3", "Host: mediacdn.pandora.com\r\n");
  Get(cap, kClient, 52004, kWeb, "/access/125.mp3", "Host: mediaserver.pandora.com\r\n");
  // A page of the site asks another host: PANDORA, and that host's pages
  // are learnt as Referer for this client.
  Get(cap, kClient, 52005, kAds, "/ad.js", "Host: ads.example.net\r\nReferer: http://www.pandora.com/station/1\r\n");
  Get(cap, kClient, 52006, pb::Ip("203.0.113.62"), "/pixel.gif",
      "Host: pixel.example.org\r\nReferer: http://ads.example.net/frame.html\r\n");
  // The same Referer from another client is not the learnt rule's.
  Get(cap, kOtherClient, 52007, pb::Ip("203.0.113.62"), "/pixel.gif",
      "Host: pixel.example.org\r\nReferer: http://ads.example.net/frame.html\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 52010}, {kWeb, 443}, "tuner.pandora.com");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "pandora", Radio); }

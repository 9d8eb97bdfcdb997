// Crafted captures of the netflix golden tests.  netflix: the site's pages,
// its artwork and TLS names, a Referer learnt from a page of the site (for
// its client only), video told by a media request of a device player, by
// the CDN host, by the video servers' answer headers and by the player's
// policy file, the same evidence just failing, and a later request to a
// learnt server.  netflixthreads (four workers): a video request teaches
// its server, then requests from other clients, classified on other
// workers, are video by the learnt rule alone.
#include <string>

#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.9.0.2");
const pb::Address kWeb = pb::Ip("198.51.100.20");
const pb::Address kVideo = pb::Ip("192.0.2.7");
const pb::Address kAnswerVideo = pb::Ip("192.0.2.9");
const pb::Address kPolicyVideo = pb::Ip("192.0.2.11");

void Get(pb::Capture& cap, const pb::Address& client, uint16_t client_port, const pb::Address& server,
         const std::string& uri, const std::string& headers, const std::string& answer_headers = "",
         const std::string& body = "") {
  pb::TcpConversation(cap, {client, client_port}, {server, 80})
      .Handshake()
      .ClientSends(pb::Text("GET " + uri + " HTTP/1.1\r\n" + headers + "\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\n" + answer_headers + "Content-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body))
      .Close();
}

const char kPolicy[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><access-policy><cross-domain-access><policy>"
    "<allow-from><domain uri=\"http://*.netflix.com\"/></allow-from></policy></cross-domain-access></access-policy>";

void Site(pb::Capture& cap) {
  // Pages of the site, and a page elsewhere that one of them refers to.
  Get(cap, kClient, 51001, kWeb, "/", "Host: www.netflix.com\r\n");
  Get(cap, kClient, 51002, kWeb, "/static/app.js", "Host: assets.nflxext.com\r\nReferer: http://www.netflix.com/\r\n");
  Get(cap, kClient, 51003, pb::Ip("203.0.113.5"), "/beacon", "Host: stats.example.net\r\n"
      "Referer: http://www.netflix.com/WiHome\r\n");
  // Artwork from the image domain, asked for without a Referer.
  Get(cap, kClient, 51004, pb::Ip("203.0.113.6"), "/dnm/api/v6/box.jpg", "Host: tp.akam.nflximg.com\r\n");
  Get(cap, kClient, 51008, pb::Ip("203.0.113.6"), "/dnm/api/v6/box.jpg", "Host: occ-0-2794-2219.1.nflxso.net\r\n");
  // A page of a host of the main domain teaches its Referer: a later request
  // it makes to another host is the service's, from this client only.
  Get(cap, kClient, 51005, kWeb, "/browse", "Host: help.netflix.com\r\n");
  Get(cap, kClient, 51006, pb::Ip("203.0.113.7"), "/pixel.gif", "Host: beacon.example.org\r\n"
      "Referer: http://help.netflix.com/browse\r\n");
  Get(cap, pb::Ip("10.9.0.3"), 51007, pb::Ip("203.0.113.7"), "/pixel.gif", "Host: beacon.example.org\r\n"
      "Referer: http://help.netflix.com/browse\r\n");
  // A device player asks for a fragment: video, and its server is learnt.
  Get(cap, kClient, 51010, kVideo, "/x/frag.ismv/QualityLevels(1)", "Host: 192.0.2.7\r\nX-Device: phone NFANDROID1\r\n");
  // Only the first dot counts, and seven bytes from it are too few.
  Get(cap, kClient, 51011, pb::Ip("192.0.2.8"), "/a.b/c.ismv", "Host: 192.0.2.8\r\nX-Device: phone NFANDROID1\r\n");
  Get(cap, kClient, 51012, pb::Ip("192.0.2.8"), "/v.abcdef", "Host: 192.0.2.8\r\nUser-Agent: netflix-ios\r\n");
  // A host of the service at the video CDN; one of 19 bytes.
  Get(cap, kClient, 51013, kWeb, "/movie", "Host: netflix-753.vo.llnwd.net\r\n");
  Get(cap, kClient, 51014, kWeb, "/movie", "Host: netflix-1.llnwd.net\r\n");
  // The video servers' answer headers; without the ';' before the
  // receive scale they are not.
  Get(cap, kClient, 51015, kAnswerVideo, "/range/0-65535", "Host: 192.0.2.9\r\n",
      "Server: nginx/1.2\r\nAccess-Control-Allow-Origin: *\r\nX-TCP-Info: snd_wscale=7;rcv_wscale=9\r\n");
  Get(cap, kClient, 51016, pb::Ip("192.0.2.10"), "/range/0-65535", "Host: 192.0.2.10\r\n",
      "Server: nginx/1.2\r\nAccess-Control-Allow-Origin: *\r\nX-TCP-Info: rcv_wscale=9\r\n");
  // The player's policy file: granted, not XML, and asked from a page of
  // movie host 4 (not the player's: the request leaves no callback, but
  // its rule's member stays on the connection and reads the granting
  // answer all the same).
  Get(cap, kClient, 51020, kPolicyVideo, "/clientaccesspolicy.xml",
      "Host: 192.0.2.11\r\nReferer: http://movies1.netflix.com/WiPlayer?movieid=70117294\r\n", "", kPolicy);
  Get(cap, kClient, 51021, pb::Ip("192.0.2.12"), "/clientaccesspolicy.xml",
      "Host: 192.0.2.12\r\nReferer: http://www.netflix.com/WiPlayer?movieid=70117294\r\n", "", "<html></html>");
  Get(cap, kClient, 51022, pb::Ip("192.0.2.13"), "/clientaccesspolicy.xml",
      "Host: 192.0.2.13\r\nReferer: http://movies4.netflix.com/WiPlayer?movieid=1\r\n", "", kPolicy);
  // TLS names.
  t::CaptureTlsHandshake(cap, {kClient, 51030}, {kWeb, 443}, "secure.netflix.com");
  t::CaptureTlsHandshake(cap, {kClient, 51031}, {kWeb, 443}, "api-global.netflix.net");
  cap.Advance(1000000);
  // Later requests to the learnt servers: a media URI is video by the
  // learnt rule alone, another URI is not.
  Get(cap, kClient, 51040, kVideo, "/v/seg1.aac?o=1", "Host: 192.0.2.7\r\n");
  Get(cap, kClient, 51041, kVideo, "/index.html", "Host: 192.0.2.7\r\n");
  Get(cap, kClient, 51042, kAnswerVideo, "/v/seg2.wmv?o=1", "Host: 192.0.2.9\r\n");
  Get(cap, kClient, 51043, kPolicyVideo, "/v/seg3.ismv/QualityLevels", "Host: 192.0.2.11\r\n");
}

void OtherWorkers(pb::Capture& cap) {
  const pb::Address learner = pb::Ip("10.9.1.1");
  Get(cap, learner, 52000, kVideo, "/x/frag.isma/Fragments(1)", "Host: 192.0.2.7\r\nUser-Agent: netflix-ps3\r\n");
  // More datagrams between the same two hosts (so on the same worker) than
  // the reader may queue for one worker: the reader reaches the later
  // requests only after that worker has handled the request that taught
  // the server.
  pb::UdpExchange filler(cap, {learner, 40000}, {kVideo, 9999});
  for (int i = 0; i < 5000; ++i) filler.ClientSends(pb::Text("tick"));
  cap.Advance(1000000);
  // Other clients: their connections go to the workers their address
  // pairs hash to (of four workers, 10.9.1.5 shares the learner's, the
  // others do not), and each is video by the learnt rule alone.
  for (int i = 0; i < 6; ++i)
    Get(cap, pb::Ip("10.9.1." + std::to_string(2 + i)), static_cast<uint16_t>(52001 + i), kVideo,
        "/x/frag.isma/Fragments(" + std::to_string(2 + i) + ")", "Host: 192.0.2.7\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int rc = pb::WriteCaptureFile(argc, argv, "netflix", Site);
  return rc ? rc : pb::WriteCaptureFile(argc, argv, "netflixthreads", OtherWorkers);
}

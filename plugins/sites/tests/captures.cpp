// Crafted capture of the sites golden test: requests to sites of the web
// table by Host and by TLS server name; advertising requests whose Referer
// names a site, names another network, or is https; a network that is
// also a site; rows without a host (a User-Agent, a certificate
// revocation list); and a weak row beside a normal one in one request;
// a WebDAV request answered with the collaboration server's header (the
// WebDAV store's row), and a player's RTMP stream named by its script;
// requests from an embedded player's page (a Referer row, also at an
// advertising host), a personal storage host of the collaboration server
// beside its team host (a leading "*" row, by Host and by TLS name), and a
// redirect to the file host's download servers (the Location row).
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/http_exchanges.h"
#include "pktbuild/learnt_server_captures.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_conversations.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.7.0.2");
const pb::Address kServer = pb::Ip("198.51.100.80");

// The HTTP requests: client port, target and headers.
struct Request {
  uint16_t client_port;
  const char* target;
  const char* headers;
};

const Request kRequests[] = {
    {50001, "/news", "Host: www.bbc.co.uk\r\n"},
    {50002, "/wiki/Packet_analyzer", "Host: en.wikipedia.org\r\n"},
    {50003, "/pagead/ads?client=1", "Host: googleads.g.doubleclick.net\r\nReferer: http://www.bbc.co.uk/news/world\r\n"},
    {50004, "/pagead/ads?client=1", "Host: googleads.g.doubleclick.net\r\nReferer: https://www.bbc.co.uk/news/world\r\n"},
    {50005, "/w/1.0/afr?auid=1", "Host: ox-d.openx.net\r\nReferer: http://www.ebay.com:80/itm/1\r\n"},
    {50006, "/", "Host: www.openx.com\r\nReferer: http://www.ebay.com/\r\n"},
    {50007, "/pagead/ads", "Host: ad.doubleclick.net\r\nReferer: http://ox-d.openx.net/w/1.0/afr\r\n"},
    {50008, "/tracks/1", "Host: api.example.org\r\nUser-Agent: SoundCloud/3.1 (Android)\r\n"},
    {50009, "/crl/root.crl", "Host: crl.example.org\r\nContent-Type: application/pkix-crl\r\n"},
    {50010, "/iplayer/episode/b006m86d", "Host: www.bbc.co.uk\r\n"},
    {50015, "/video/1.mp4", "Host: media.example.net\r\nReferer: http://player.vimeo.com/video/76979871\r\n"},
    {50016, "/pagead/ads", "Host: ad.doubleclick.net\r\nReferer: http://player.vimeo.com/video/76979871\r\n"},
    {50017, "/personal/ann/Documents", "Host: contoso-my.sharepoint.com\r\n"},
    {50018, "/sites/team", "Host: contoso.sharepoint.com\r\n"},
};

void Sites(pb::Capture& cap) {
  for (const Request& r : kRequests)
    capturetest::HttpRequest(cap, {kClient, r.client_port}, {kServer, 80},
                             std::string("GET ") + r.target + " HTTP/1.1\r\n" + r.headers + "Accept: */*\r\n\r\n");
  zorv::tls::test::ServerNameHandshake(cap, 50011, "198.51.100.81", "en.wikipedia.org");
  zorv::tls::test::ServerNameHandshake(cap, 50012, "198.51.100.81", "www.ebay.com");
  pb::HttpRequestAndResponse(cap, {kClient, 50013}, {kServer, 80},
                             "PROPFIND /sites/team/Shared%20Documents/ HTTP/1.1\r\nHost: dav.example.org\r\n"
                             "Depth: 1\r\nContent-Length: 0\r\n\r\n",
                             "HTTP/1.1 207 Multi-Status\r\nMicrosoftSharePointTeamServices: 16.0.0.5413\r\n"
                             "Content-Length: 0\r\n\r\n");
  capturetest::RtmpStream(cap, {kClient, 50014}, pb::Ip("198.51.100.82"),
                          "http://emp.bbci.co.uk/emp/releases/BBCMediaPlayer.swf", "http://www.example.org/");
  zorv::tls::test::ServerNameHandshake(cap, 50019, "198.51.100.81", "contoso-my.sharepoint.com");
  pb::HttpRequestAndResponse(cap, {kClient, 50020}, {kServer, 80},
                             "GET /get/1/file.zip HTTP/1.1\r\nHost: dl.example.org\r\n\r\n",
                             "HTTP/1.1 302 Found\r\nLocation: http://rs42.rapidshare.com/files/1/file.zip\r\n"
                             "Content-Length: 0\r\n\r\n");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "sites", Sites); }

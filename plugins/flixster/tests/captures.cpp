// Crafted capture of the flixster golden test: the site's pages and
// content hosts, a request from the desktop application, partner-archive
// requests with and without the site's customer id, a TLS name of the site,
// and a messenger request made for the "flixster" network.
#include <string>

#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"
#include "pktbuild/http_get.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.4.0.2");
const pb::Address kServer = pb::Ip("198.51.100.70");

void Get(pb::Capture& cap, uint16_t client_port, const std::string& uri, const std::string& headers) {
  pb::HttpGet(cap, {kClient, client_port}, {kServer, 80}, uri, headers);
}

void Site(pb::Capture& cap) {
  Get(cap, 50001, "/movie/inception", "Host: www.flixster.com\r\n");
  Get(cap, 50002, "/photos/poster.jpg", "Host: content6.flxst.com\r\n");
  Get(cap, 50003, "/api/collections", "Host: api.example.net\r\nReferer: app:/FlixsterCollections.swf\r\n");
  Get(cap, 50004, "/video.aspx?customerid=300120&publishedid=9087", "Host: www.internetvideoarchive.net\r\n");
  Get(cap, 50005, "/video.aspx?customerid=3001201&publishedid=9087", "Host: www.internetvideoarchive.net\r\n");
  Get(cap, 50006, "/video.aspx", "Host: www.internetvideoarchive.net\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 50007}, {kServer, 443}, "secure.flixster.com");
  Get(cap, 50008, "/apps/app.html", "Host: www.meebo.com\r\nReferer: http://www.meebo.com/apps/?n=flixster\r\n");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "flixster", Site); }

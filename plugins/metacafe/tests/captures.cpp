// Crafted capture of the metacafe golden test: the site's pages, its
// static content and video resources, the bare domain without and with a
// Referer of the site, and a request from one of its pages to another
// host.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/http_get.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.5.0.2");
const pb::Address kServer = pb::Ip("198.51.100.60");

void Get(pb::Capture& cap, uint16_t client_port, const std::string& uri, const std::string& headers) {
  pb::HttpGet(cap, {kClient, client_port}, {kServer, 80}, uri, headers);
}

void Site(pb::Capture& cap) {
  Get(cap, 50001, "/watch/11811034/", "Host: www.metacafe.com\r\n");
  Get(cap, 50002, "/images/logo.png", "Host: s4.mcstatic.com\r\nReferer: http://www.metacafe.com/watch/11811034/\r\n");
  Get(cap, 50003, "/ItemFiles/11811034.mp4", "Host: akvideos.metacafe.com\r\n");
  Get(cap, 50004, "/", "Host: metacafe.com\r\n");
  Get(cap, 50005, "/", "Host: metacafe.com\r\nReferer: http://www.metacafe.com/\r\n");
  Get(cap, 50006, "/ad.js", "Host: ads.example.net\r\nReferer: http://www.metacafe.com/watch/11811034/\r\n");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "metacafe", Site); }

// Crafted capture of the craigslist golden test: a city site, a country
// site, the listing images and the bare domain.
#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.7.1.2");
const pb::Address kServer = pb::Ip("198.51.100.90");

const char* const kHosts[] = {"sfbay.craigslist.org", "london.craigslist.co.uk", "images.craigslist.org",
                              "craigslist.org"};

void Craigslist(pb::Capture& cap) {
  uint16_t port = 50101;
  for (const char* host : kHosts)
    capturetest::HttpRequest(cap, {kClient, port++}, {kServer, 80},
                             std::string("GET / HTTP/1.1\r\nHost: ") + host + "\r\nAccept: */*\r\n\r\n");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "craigslist", Craigslist); }

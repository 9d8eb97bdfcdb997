// Crafted capture of the niconico golden test: the video site and its
// streaming and image hosts, the live-broadcast hosts, a host that only
// ends like the domain, and TLS server names.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/http_get.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.5.0.2");
const pb::Address kWeb = pb::Ip("198.51.100.90");

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "niconico", [](pb::Capture& cap) {
    const char* hosts[] = {"nicovideo.jp", "www.nicovideo.jp", "smile-cls20.sl.smilevideo.jp", "tn.smilevideo.jp",
                           "nimg.jp",      "seiga.nicoseiga.jp", "live.nicovideo.jp", "ow.live.nicovideo.jp",
                           "notnicovideo.jp"};
    uint16_t port = 50001;
    for (const char* h : hosts)
      pb::HttpGet(cap, {kClient, port++}, {kWeb, 80}, "/", "Host: " + std::string(h) + "\r\n");
    t::CaptureTlsHandshake(cap, {kClient, 50020}, {kWeb, 443}, "www.nicovideo.jp");
    t::CaptureTlsHandshake(cap, {kClient, 50021}, {kWeb, 443}, "nicovideo.jp");
  });
}

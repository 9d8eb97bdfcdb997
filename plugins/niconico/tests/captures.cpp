// Crafted capture of the niconico golden test: the video site and its
// streaming and image hosts, the live-broadcast hosts, a host that only
// ends like the domain, and TLS server names.
#include <string>

#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.5.0.2");
const pb::Address kWeb = pb::Ip("198.51.100.90");

void Get(pb::Capture& cap, uint16_t client_port, const std::string& host) {
  pb::TcpConversation(cap, {kClient, client_port}, {kWeb, 80})
      .Handshake()
      .ClientSends(pb::Text("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "niconico", [](pb::Capture& cap) {
    const char* hosts[] = {"nicovideo.jp", "www.nicovideo.jp", "smile-cls20.sl.smilevideo.jp", "tn.smilevideo.jp",
                           "nimg.jp",      "seiga.nicoseiga.jp", "live.nicovideo.jp", "ow.live.nicovideo.jp",
                           "notnicovideo.jp"};
    uint16_t port = 50001;
    for (const char* h : hosts) Get(cap, port++, h);
    t::CaptureTlsHandshake(cap, {kClient, 50020}, {kWeb, 443}, "www.nicovideo.jp");
    t::CaptureTlsHandshake(cap, {kClient, 50021}, {kWeb, 443}, "nicovideo.jp");
  });
}

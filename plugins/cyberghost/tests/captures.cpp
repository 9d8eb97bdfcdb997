// Crafted captures of the cyberghost golden test: the service's site over
// HTTP and TLS, and a name that is not the service's.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.90.0.2");
const pb::Address kSite = pb::Ip("203.0.113.90");

void Get(pb::Capture& cap, uint16_t port, const std::string& host) {
  pb::TcpConversation(cap, {kClient, port}, {kSite, 80})
      .Handshake()
      .ClientSends(pb::Text("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "cyberghost", [](pb::Capture& cap) {
    Get(cap, 50001, "www.cyberghostvpn.com");
    Get(cap, 50002, "cyberghostvpn.com");
    zorv::tls::test::CaptureTlsHandshake(cap, {kClient, 50003}, {kSite, 443}, "www.cyberghostvpn.com");
    Get(cap, 50004, "cyberghostvpn.com.example.org");
  });
}

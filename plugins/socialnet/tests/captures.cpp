// Crafted captures of the socialnet golden test: each network by host, a
// request credited to LinkedIn and one to Friendster by their Referer, a
// TLS handshake to LinkedIn, and a request no row names.
#include <string>

#include "pktbuild/request_captures.h"
#include "pktbuild/tls_conversations.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  using capturetest::HttpRequest;
  return pb::WriteCaptureFile(argc, argv, "socialnet", [](pb::Capture& cap) {
    const pb::Address pc = pb::Ip("10.21.0.2");
    const pb::Address web = pb::Ip("203.0.113.30");
    auto get = [&](uint16_t port, const std::string& host, const std::string& extra = "") {
      HttpRequest(cap, {pc, port}, {web, 80}, "GET / HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n");
    };
    get(50001, "www.myspace.com");
    get(50002, "x.myspacecdn.com");
    get(50003, "www.linkedin.com");
    get(50004, "static.example.net", "Referer: http://www.linkedin.com/in/jane\r\n");
    get(50005, "friendster.com");
    get(50006, "static.example.net", "Referer: http://friendster.com/games\r\n");
    get(50007, "www.orkut.com");
    get(50008, "1.orkut.gmodules.com");
    get(50009, "static.example.net", "Referer: https://www.linkedin.com/in/jane\r\n");
    zorv::tls::test::ServerNameHandshake(cap, 50020, "203.0.113.31", "www.linkedin.com");
  });
}

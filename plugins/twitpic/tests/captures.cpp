// Crafted captures of the twitpic golden test: the service's objects on
// the shared storage host and another bucket's path there, the service's
// own hosts, and a TLS handshake to it.
#include <string>

#include "pktbuild/request_captures.h"
#include "pktbuild/tls_conversations.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  using capturetest::HttpRequest;
  return pb::WriteCaptureFile(argc, argv, "twitpic", [](pb::Capture& cap) {
    const pb::Address pc = pb::Ip("10.23.0.2");
    const pb::Address storage = pb::Ip("203.0.113.50");
    auto get = [&](uint16_t port, const std::string& host, const std::string& uri) {
      HttpRequest(cap, {pc, port}, {storage, 80}, "GET " + uri + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    };
    get(50001, "s3.amazonaws.com", "/twitpic/photos/large/501.jpg?AWSAccessKeyId=x");
    get(50002, "s3.amazonaws.com", "/twitpic");
    get(50003, "s3.amazonaws.com", "/otherbucket/twitpic/1.jpg");
    get(50004, "twitpic.com", "/show/thumb/abc");
    get(50005, "web1.twitpicproxy.com", "/img/1.jpg");
    zorv::tls::test::ServerNameHandshake(cap, 50010, "203.0.113.51", "twitpic.com");
  });
}

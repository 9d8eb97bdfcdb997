// Crafted captures of the avsecurity golden test: update requests of
// several vendors by host and by user agent, a TLS handshake to a vendor
// domain that is a TLS rule and one to a domain that is not, and a request
// no row names.
#include <string>

#include "pktbuild/request_captures.h"
#include "pktbuild/tls_conversations.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  using capturetest::HttpRequest;
  return pb::WriteCaptureFile(argc, argv, "avsecurity", [](pb::Capture& cap) {
    const pb::Address pc = pb::Ip("10.20.0.2");
    const pb::Address web = pb::Ip("203.0.113.20");
    auto get = [&](uint16_t port, const std::string& host, const std::string& extra = "") {
      HttpRequest(cap, {pc, port}, {web, 80}, "GET /update/x.vdf HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n");
    };
    get(50001, "update.avg.com");
    get(50002, "personal.avira-update.com");
    get(50003, "upgrade.bitdefender.com");
    get(50004, "cdn.example.net", "User-Agent: BitDefender Update/7.0\r\n");
    get(50005, "um10.eset.com");
    get(50006, "cdn.example.net", "User-Agent: ESS Update (Windows; U; 64bit)\r\n");
    get(50007, "updates.f-prot.com");
    get(50008, "dnl-01.geo.kaspersky.com");
    get(50009, "download.mcafee.com");
    get(50010, "acs.pandasoftware.com");
    get(50011, "cdn.example.net", "User-Agent: Panda GP 2.1\r\n");
    get(50012, "www.example.net");
    zorv::tls::test::ServerNameHandshake(cap, 50020, "203.0.113.21", "www.kaspersky.com");
    // A sub-domain of a vendor domain whose row is no TLS rule.
    zorv::tls::test::ServerNameHandshake(cap, 50021, "203.0.113.21", "update.avg.com");
  });
}

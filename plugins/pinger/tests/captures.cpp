// Crafted capture of the pinger golden test: the service's web host with
// the client's User-Agent on one connection, a request to another site
// from a page of the service's site, a TLS name under the service's
// domain, and the softphone's SIP User-Agent, exact and with a version
// (not named).
#include <string>

#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.125.0.2");

void Http(pb::Capture& cap, uint16_t port, const std::string& headers) {
  capturetest::HttpRequest(cap, {kClient, port}, {pb::Ip("192.0.2.127"), 80}, "GET / HTTP/1.1\r\n" + headers + "\r\n");
}

void Sip(pb::Capture& cap, uint16_t port, const std::string& user_agent) {
  capturetest::SipRegister(cap, {kClient, port}, {pb::Ip("192.0.2.128"), 5060}, "sip:sip.pinger.com", user_agent);
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "pinger", [](pb::Capture& cap) {
    Http(cap, 50000, "Host: api.pinger.com\r\nUser-Agent: Textfree/8.5.1 (iPhone)\r\n");
    Http(cap, 50001, "Host: cdn.example.net\r\nReferer: http://www.pinger.com/tfw/\r\n");
    Http(cap, 50002, "Host: cdn.example.net\r\nReferer: http://www.example.org/pinger.com/\r\n");
    t::CaptureTlsHandshake(cap, {kClient, 50003}, {pb::Ip("192.0.2.129"), 443}, "api.pinger.com");
    Sip(cap, 5060, "Pinger Softphone");
    Sip(cap, 5062, "Pinger Softphone 2.1");
  });
}

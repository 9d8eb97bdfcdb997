// Crafted captures of the usaip golden test: the service's site over HTTP
// and TLS; a DNS answer for a name under its domain; later, from another
// host (another worker), a GRE tunnel to the answer's first address reads
// USAIP, while a TCP connection to it and a tunnel to the second address
// do not.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/learnt_server_captures.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/worker_filler.h"

namespace {

namespace pb = pktbuild;
namespace ct = capturetest;

const pb::Address kClient = pb::Ip("10.80.0.2");
const pb::Address kOtherClient = pb::Ip("10.80.0.99");
const pb::Address kSite = pb::Ip("203.0.113.80");
const pb::Address kResolver = pb::Ip("10.80.0.53");

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "usaip", [](pb::Capture& cap) {
    pb::TcpConversation(cap, {kClient, 50001}, {kSite, 80})
        .Handshake()
        .ClientSends(pb::Text("GET / HTTP/1.1\r\nHost: www.usaip.eu\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
        .Close();
    zorv::tls::test::CaptureTlsHandshake(cap, {kClient, 50002}, {kSite, 443}, "www.usaip.eu");

    ct::DnsAnswer(cap, {kClient, 53001}, kResolver, 0x1091, "us1.usaip.eu",
                  {dnswire::V4(198, 51, 100, 81), dnswire::V4(198, 51, 100, 82)});
    pb::FillWorkerQueue(cap, {kClient, 9101}, {kResolver, 9101});
    pb::FillWorkerQueue(cap, {kOtherClient, 9102}, {pb::Ip("198.51.100.81"), 9102}, pb::kLaterWorkerFiller);
    pb::FillWorkerQueue(cap, {kOtherClient, 9103}, {pb::Ip("198.51.100.82"), 9103}, pb::kLaterWorkerFiller);
    cap.Advance(1000000);
    ct::GrePacket(cap, kOtherClient, pb::Ip("198.51.100.81"));
    ct::GrePacket(cap, kOtherClient, pb::Ip("198.51.100.82"));
    pb::TcpConversation(cap, {kOtherClient, 50100}, {pb::Ip("198.51.100.81"), 1723})
        .Handshake()
        .ClientSends(pb::Text(std::string(156, '\x01')))
        .Close();
  });
}

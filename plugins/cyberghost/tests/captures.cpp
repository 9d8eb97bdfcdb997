// Crafted captures of the cyberghost golden test: the service's site over
// HTTP and TLS, and a name that is not the service's.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/learnt_server_captures.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/worker_filler.h"

namespace {

namespace pb = pktbuild;
namespace ct = capturetest;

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

    // A server name of the service answered; the L2TP tunnel to the
    // answered address is the service's, one to another address is not.
    const pb::Address resolver = pb::Ip("10.90.0.53");
    const pb::Address server = pb::Ip("198.51.100.91");
    ct::DnsAnswer(cap, {kClient, 53001}, resolver, 0x2031, "12345-1-de.cg-dialup.net", {dnswire::V4(198, 51, 100, 91)});
    // The answer's worker posts the server; echoes to it let the other
    // workers take the event in before the tunnels start.
    pb::FillWorkerQueue(cap, {kClient, 9101}, {resolver, 9101});
    for (uint16_t seq = 1; seq <= pb::kLaterWorkerFiller; ++seq)
      cap.AddIp(pb::IcmpEchoPacket(pb::Ip("10.90.0.99"), server, false, 0x77, seq, pb::Text("tick")));
    for (uint16_t seq = 1; seq <= pb::kLaterWorkerFiller; ++seq)
      cap.AddIp(pb::IcmpEchoPacket(pb::Ip("10.90.0.99"), pb::Ip("198.51.100.92"), false, 0x77, seq, pb::Text("tick")));
    cap.Advance(1000000);
    pb::UdpExchange(cap, {kClient, 1701}, {server, 1701}).ClientSends(pb::Text(std::string(40, '\x02')));
    pb::UdpExchange(cap, {kClient, 1702}, {pb::Ip("198.51.100.92"), 1701}).ClientSends(pb::Text(std::string(40, '\x02')));
  });
}

// Crafted captures of the vpnreactor golden test: the service's site over
// HTTP and TLS; a DNS answer with two addresses for its VPN servers' name,
// one for a server under its second domain, one for that bare domain,
// which names no server, and one of 40 addresses; later, from another host
// (another worker), GRE tunnels and PPTP control connections to the
// servers read VPNRECTR (the 33rd and 40th of the long answer too), and
// servers outside the answers do not.
#include <string>
#include <vector>

#include "pktbuild/capture_main.h"
#include "pktbuild/learnt_server_captures.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/worker_filler.h"

namespace {

namespace pb = pktbuild;
namespace ct = capturetest;

const pb::Address kClient = pb::Ip("10.70.0.2");
const pb::Address kOtherClient = pb::Ip("10.70.0.99");
const pb::Address kSite = pb::Ip("203.0.113.70");
const pb::Address kResolver = pb::Ip("10.70.0.53");

void Get(pb::Capture& cap, uint16_t port, const std::string& host) {
  pb::TcpConversation(cap, {kClient, port}, {kSite, 80})
      .Handshake()
      .ClientSends(pb::Text("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
      .Close();
}

// Echoes between the two hosts: they let the later worker take in the
// learnt servers before the tunnels start, and no rule names them.
void Echoes(pb::Capture& cap, const pb::Address& server) {
  for (uint16_t seq = 1; seq <= pb::kLaterWorkerFiller; ++seq)
    cap.AddIp(pb::IcmpEchoPacket(kOtherClient, server, false, 0x77, seq, pb::Text("tick")));
}

void Pptp(pb::Capture& cap, uint16_t port, const pb::Address& server) {
  pb::TcpConversation(cap, {kOtherClient, port}, {server, 1723})
      .Handshake()
      .ClientSends(pb::Text(std::string(156, '\x01')))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "vpnreactor", [](pb::Capture& cap) {
    Get(cap, 50001, "www.vpnreactor.com");
    Get(cap, 50002, "vpnreactor.com.example.org");
    zorv::tls::test::CaptureTlsHandshake(cap, {kClient, 50003}, {kSite, 443}, "www.vpnreactor.com");

    ct::DnsAnswer(cap, {kClient, 53001}, kResolver, 0x1031, "vpn.vpnreactor.com",
                  {dnswire::V4(198, 51, 100, 71), dnswire::V4(198, 51, 100, 72)});
    ct::DnsAnswer(cap, {kClient, 53002}, kResolver, 0x1032, "de.vpn.vpnreactor.net", {dnswire::V4(198, 51, 100, 74)});
    ct::DnsAnswer(cap, {kClient, 53003}, kResolver, 0x1033, "vpnreactor.net", {dnswire::V4(198, 51, 100, 75)});
    // An answer of 40 addresses: the 33rd and the 40th are learnt too.
    std::vector<std::string> forty;
    for (int i = 1; i <= 40; ++i) forty.push_back(dnswire::V4(198, 18, 9, i));
    ct::DnsAnswer(cap, {kClient, 53004}, kResolver, 0x1034, "us.vpn.vpnreactor.com", forty);
    pb::FillWorkerQueue(cap, {kClient, 9101}, {kResolver, 9101});
    Echoes(cap, pb::Ip("198.18.9.33"));
    Echoes(cap, pb::Ip("198.18.9.40"));
    Echoes(cap, pb::Ip("198.51.100.71"));
    Echoes(cap, pb::Ip("198.51.100.72"));
    Echoes(cap, pb::Ip("198.51.100.73"));
    Echoes(cap, pb::Ip("198.51.100.74"));
    Echoes(cap, pb::Ip("198.51.100.75"));
    cap.Advance(1000000);
    Pptp(cap, 50100, pb::Ip("198.51.100.71"));
    ct::GrePacket(cap, kOtherClient, pb::Ip("198.51.100.71"));
    Pptp(cap, 50101, pb::Ip("198.51.100.72"));
    Pptp(cap, 50102, pb::Ip("198.51.100.73"));
    Pptp(cap, 50103, pb::Ip("198.51.100.74"));
    Pptp(cap, 50104, pb::Ip("198.51.100.75"));
    ct::GrePacket(cap, kOtherClient, pb::Ip("198.18.9.33"));
    Pptp(cap, 50105, pb::Ip("198.18.9.40"));
  });
}

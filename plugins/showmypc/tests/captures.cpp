// Crafted captures of the showmypc plug-in's golden test: the site, a
// relay server's DNS name (whose client is learnt) and that client's SSH
// tunnel to port 443, and a relay exchange on UDP 443 whose announced
// peer is learnt for a later datagram.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/http_get.h"
#include "pktbuild/learnt_server_captures.h"

namespace {

namespace pb = pktbuild;

const std::string kToken = "0123456789abcdef0123456789abcdef";

std::string Request() {
  std::string r = kToken + "1\r\n" + kToken + "2\r\n";
  r.resize(134, 'r');
  return r;
}

std::string Answer(const std::string& address, const std::string& port) {
  return std::string(2, '\0') + address + "\r\n" + port + "\r\n" + kToken + kToken + std::string(890, 'k');
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "showmypc", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.70.0.2");
    const pb::Address resolver = pb::Ip("10.70.0.53");
    const pb::Address site = pb::Ip("198.51.100.70");
    const pb::Address relay = pb::Ip("198.51.100.71");
    const pb::Address peer = pb::Ip("203.0.113.72");
    const pb::Address other = pb::Ip("10.70.0.9");
    pb::HttpGet(cap, {client, 51000}, {site, 80}, "/download.htm", "Host: showmypc.com\r\n");
    capturetest::DnsAnswer(cap, {client, 51001}, resolver, 0x7001, "svr4.showmypc.com", {dnswire::V4(198, 51, 100, 71)});
    capturetest::WorkerFiller(cap, {client, 51002}, {resolver, 9});
    pb::TcpConversation(cap, {client, 51003}, {relay, 443})
        .Handshake()
        .ServerSends(pb::Text("SSH-2.0-OpenSSH_7.4\r\n"))
        .ClientSends(pb::Text("SSH-2.0-ShowMyPC\r\n"))
        .Close();
    pb::UdpExchange(cap, {other, 51004}, {relay, 443})
        .ClientSends(pb::Text(Request()))
        .ServerSends(pb::Text(Answer("203.0.113.72", "5500")));
    capturetest::WorkerFiller(cap, {other, 51005}, {relay, 9});
    pb::UdpExchange(cap, {pb::Ip("10.70.0.10"), 51006}, {peer, 5500}).ClientSends(pb::Text("relayed"));
    // SSH to port 443 from a client nobody learnt.
    pb::TcpConversation(cap, {pb::Ip("10.70.0.11"), 51007}, {relay, 443})
        .Handshake()
        .ServerSends(pb::Text("SSH-2.0-OpenSSH_7.4\r\n"))
        .Close();
  });
}

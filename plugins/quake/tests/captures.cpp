// Crafted capture of the quake golden test: a client's challenge exchange
// with a game server, a request that is too long, a reply sent first, and
// the game's web site.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kPlayer = pb::Ip("10.142.0.2");
const pb::Address kServer = pb::Ip("198.51.100.142");
const std::string kHead(4, '\xff');

void Quake(pb::Capture& cap) {
  pb::UdpExchange(cap, {kPlayer, 27961}, {kServer, 27960})
      .ClientSends(pb::Text(kHead + "getchallenge"))
      .ServerSends(pb::Text(kHead + "challengeResponse 1718420034 0 91"))
      .ClientSends(pb::Text(kHead + "connect \"\\challenge\\1718420034\\qport\\31001\""));
  pb::UdpExchange(cap, {kPlayer, 27962}, {kServer, 27960})
      .ClientSends(pb::Text(kHead + "getchallenge" + std::string(1, '\0')))
      .ServerSends(pb::Text(kHead + "challengeResponse 1718420035 0 91"));
  pb::UdpExchange(cap, {kServer, 27960}, {kPlayer, 27963}).ClientSends(pb::Text(kHead + "challengeResponse 1 0 91"));
  capturetest::HttpRequest(cap, {kPlayer, 50001}, {pb::Ip("198.51.100.143"), 80},
                           "GET / HTTP/1.1\r\nHost: www.quakelive.com\r\n\r\n");
  t::CaptureTlsHandshake(cap, {kPlayer, 50002}, {pb::Ip("198.51.100.144"), 443}, "www.quakelive.com");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "quake", Quake); }

// Crafted capture of the tokbox golden test: the platform's web and TLS
// names; a DNS answer for an RTP media server (two addresses) whose first
// address then names UDP flows; a DNS answer for a Flash media server whose
// RTMP stream from the asking client is then named; and names that match
// neither learnt kind.
#include <string>

#include "pktbuild/dns_wire.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/rtmp_wire.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace rw = rtmpwire;
namespace t = zorv::tls::test;
using dnswire::V4;

const pb::Address kClient = pb::Ip("10.79.0.2");
const pb::Address kOtherClient = pb::Ip("10.79.0.3");
const pb::Address kResolver = pb::Ip("192.0.2.53");

void Answer(pb::Capture& cap, const pb::Address& client, uint16_t port, uint16_t id, const std::string& name,
            const std::string& first, const std::string& second) {
  using namespace dnswire;
  pb::UdpExchange(cap, {client, port}, {kResolver, 53})
      .ClientSends(pb::Text(QueryFor(id, name)))
      .ServerSends(pb::Text(ResponseFor(id, name, {Record(Pointer(12), kA, first), Record(Pointer(12), kA, second)})));
}

void Http(pb::Capture& cap, uint16_t port, const std::string& host) {
  capturetest::HttpRequest(cap, {kClient, port}, {pb::Ip("192.0.2.80"), 80},
                           "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
}

void Media(pb::Capture& cap, const pb::Address& client, uint16_t port, const pb::Address& server) {
  pb::UdpExchange(cap, {client, port}, {server, 40000})
      .ClientSends(pb::Text(std::string(40, '\x11')))
      .ServerSends(pb::Text(std::string(40, '\x22')));
}

void Rtmp(pb::Capture& cap, const pb::Address& client, uint16_t port, const pb::Address& server) {
  const std::string connect = rw::Connect("http://static.example.org/chat.swf", "http://www.example.org/");
  pb::TcpConversation(cap, {client, port}, {server, 1935})
      .Handshake()
      .ClientSends(pb::Text(rw::FirstFlight()))
      .ServerSends(pb::Text(rw::FirstFlight() + rw::Echo()))
      .ClientSends(pb::Text(rw::Echo()))
      .ClientSends(pb::Text(connect))
      .ServerSends(pb::Text(std::string(200, '\x05')))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "tokbox", [](pb::Capture& cap) {
    Http(cap, 50000, "www.tokbox.com");
    Http(cap, 50001, "opentok.com");
    Http(cap, 50002, "tokbox.com.example.net");
    t::CaptureTlsHandshake(cap, {kClient, 50003}, {pb::Ip("192.0.2.81"), 443}, "api.opentok.com");

    // An RTP media server: the first address names UDP flows, any port.
    Answer(cap, kClient, 53001, 0x7901, "mantis01-oms.tokbox.com", V4(198, 51, 100, 10), V4(198, 51, 100, 11));
    // A Flash media server: the asking client's RTMP stream to it.
    Answer(cap, kClient, 53002, 0x7902, "live01-fms.tokbox.com", V4(198, 51, 100, 20), V4(198, 51, 100, 21));
    // Without a hyphen before the label: nothing is learnt.
    Answer(cap, kClient, 53003, 0x7903, "oms.tokbox.com", V4(198, 51, 100, 30), V4(198, 51, 100, 31));
    cap.Advance(1000000);
    Media(cap, kClient, 50100, pb::Ip("198.51.100.10"));       // TOKBOX
    Media(cap, kOtherClient, 50101, pb::Ip("198.51.100.10"));  // any client: TOKBOX
    Media(cap, kClient, 50102, pb::Ip("198.51.100.11"));       // the second address: not learnt
    Media(cap, kClient, 50103, pb::Ip("198.51.100.30"));       // not learnt
    Rtmp(cap, kClient, 50200, pb::Ip("198.51.100.20"));        // RTMP TOKBOX
    Rtmp(cap, kOtherClient, 50201, pb::Ip("198.51.100.20"));   // another client: RTMP
  });
}

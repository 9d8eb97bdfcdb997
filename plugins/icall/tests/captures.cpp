// Crafted capture of the icall golden test: the service's web host, the
// client's User-Agent twice on one connection, a TLS name under the
// service's domain and one under the company's domain (not named), an
// XMPP stream to the service's chat domain, and SIP User-Agents: the
// client's exact text, the service's equipment, and the client's text with
// a version (not named).
#include <string>

#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.123.0.2");

void Http(pb::Capture& cap, uint16_t port, const std::string& request) {
  capturetest::HttpRequest(cap, {kClient, port}, {pb::Ip("192.0.2.123"), 80}, request);
}

void Sip(pb::Capture& cap, uint16_t port, const std::string& user_agent) {
  capturetest::SipRegister(cap, {kClient, port}, {pb::Ip("192.0.2.124"), 5060}, "sip:sip.icall.com", user_agent);
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "icall", [](pb::Capture& cap) {
    Http(cap, 50000, "GET / HTTP/1.1\r\nHost: www.icall.com\r\n\r\n");
    Http(cap, 50001,
         "GET /api/v1 HTTP/1.1\r\nHost: 192.0.2.123\r\nUser-Agent: iCall/7.1.2\r\n\r\n"
         "GET /api/v2 HTTP/1.1\r\nHost: 192.0.2.123\r\nUser-Agent: iCall/7.1.2\r\n\r\n");
    t::CaptureTlsHandshake(cap, {kClient, 50002}, {pb::Ip("192.0.2.125"), 443}, "api.icall.com");
    t::CaptureTlsHandshake(cap, {kClient, 50003}, {pb::Ip("192.0.2.125"), 443}, "www.icallinc.com");
    pb::TcpConversation(cap, {kClient, 50004}, {pb::Ip("192.0.2.126"), 5222})
        .Handshake()
        .ClientSends(pb::Text("<?xml version='1.0'?><stream:stream to='chat.icall.com' xmlns='jabber:client' "
                              "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>"))
        .ServerSends(pb::Text("<?xml version='1.0'?><stream:stream from='chat.icall.com' id='c2s_1' "
                              "xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>"))
        .ClientAcks()
        .Close();
    Sip(cap, 5060, "iCall");
    Sip(cap, 5062, "CoreSSP SBC");
    Sip(cap, 5064, "iCall 7.1.2");
  });
}

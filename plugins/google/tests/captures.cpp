// Crafted capture of the google golden test (run with four workers): search,
// mail, maps, docs, video and store requests and TLS hellos; the globe
// client; a Hangouts path; advertising and analytics requests from another
// site's page; a persistent connection named afresh by its second request;
// Hangouts media and its control reports in the company's address range;
// a relay session whose answer names the media flow to the relay on
// another worker; a DNS answer for the push-message server whose address
// names a later connection, but not one after the learnt rule's lifetime;
// answers for the chat service's STUN server, whose address then names a
// media flow, and for the Helpouts servers, whose addresses name TLS
// connections on port 443.  Look-alike hosts and a media flow outside the
// range stay as they are.
#include <cstdint>
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/learnt_server_captures.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;
using dnswire::V4;

const pb::Address kClient = pb::Ip("10.146.0.2");
const pb::Address kWeb = pb::Ip("198.51.100.146");
const pb::Address kResolver = pb::Ip("192.0.2.53");

std::string Be16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(static_cast<uint16_t>(v >> 16)) + Be16(static_cast<uint16_t>(v)); }

// RTP of payload type 0 with 160 bytes of silence.
std::string Rtp(uint16_t seq, uint32_t ssrc) {
  return std::string("\x80\x00", 2) + Be16(seq) + Be32(seq * 160u) + Be32(ssrc) + std::string(160, '\xff');
}

void MediaFlow(pb::Capture& cap, const pb::Endpoint& client, const pb::Endpoint& server, uint32_t ssrc) {
  pb::UdpExchange media(cap, client, server);
  for (uint16_t seq = 1; seq <= 4; ++seq) {
    media.ClientSends(pb::Text(Rtp(seq, ssrc)));
    media.ServerSends(pb::Text(Rtp(static_cast<uint16_t>(seq + 700), ssrc + 1)));
  }
}

// An RTCP sender report and the sender's CNAME, as one compound packet.
std::string RtcpReport(uint32_t ssrc) {
  const std::string report = std::string("\x80\xc8\x00\x06", 4) + Be32(ssrc) + Be32(0xE69B2C10) + Be32(0x80000000) +
                             Be32(0x00015F90) + Be32(50) + Be32(8000);
  const std::string cname = "alice@host.a";
  const std::string chunk = Be32(ssrc) + "\x01" + static_cast<char>(cname.size()) + cname + std::string(2, '\0');
  return report + std::string("\x81\xca", 2) + Be16(static_cast<uint16_t>(chunk.size() / 4)) + chunk;
}

void Get(pb::Capture& cap, uint16_t port, const std::string& target, const std::string& headers) {
  capturetest::HttpRequest(cap, {kClient, port}, {kWeb, 80}, "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n");
}

void Google(pb::Capture& cap) {
  // Search, in two countries, over HTTP and TLS.
  Get(cap, 51001, "/search?q=dpi", "Host: www.google.com\r\n");
  Get(cap, 51002, "/", "Host: www.google.com.br\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 51003}, {kWeb, 443}, "www.google.it");
  // Mail.
  Get(cap, 51004, "/mail/", "Host: mail.google.com\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 51005}, {kWeb, 443}, "mail.google.com");
  // Maps: by path on the search host, by tile host, by TLS name; the globe
  // client on the same hosts.
  Get(cap, 51006, "/maps/place/Paris", "Host: www.google.com\r\n");
  Get(cap, 51007, "/vt/lyrs=m&x=1&y=2&z=3", "Host: mt1.google.com\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 51008}, {kWeb, 443}, "maps.google.com");
  Get(cap, 51009, "/flatfile?q2-0", "Host: kh.google.com\r\nUser-Agent: GoogleEarth/7.3.6.9345(Windows)\r\n");
  Get(cap, 51010, "/", "Host: www.google.com\r\nUser-Agent: Mozilla/5.0 Google Earth/7.3\r\n");
  // Documents and the drive.
  Get(cap, 51011, "/document/d/1/edit", "Host: docs.google.com\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 51012}, {kWeb, 443}, "drive.google.com");
  // Video and the store.
  Get(cap, 51013, "/videoplay?docid=1", "Host: video.google.com\r\n");
  Get(cap, 51014, "/store/apps", "Host: play.google.com\r\n");
  Get(cap, 51015, "/market/api/ApiRequest", "Host: 198.51.100.146\r\nUser-Agent: Android-Market/2 (sapphire)\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 51016}, {kWeb, 443}, "play.google.com");
  // Hangouts by path; the same path with HEAD is only the company.
  Get(cap, 51017, "/hangouts", "Host: www.google.com\r\n");
  capturetest::HttpRequest(cap, {kClient, 51018}, {kWeb, 80},
                           "HEAD /hangouts/_/abc HTTP/1.1\r\nHost: www.google.com\r\n\r\n");
  // Advertising and analytics embedded in another site's page: the site's
  // name too.
  Get(cap, 51019, "/pagead/show_ads.js", "Host: pagead2.googlesyndication.com\r\nReferer: http://www.bbc.co.uk/news\r\n");
  Get(cap, 51020, "/ga.js", "Host: www.google-analytics.com\r\nReferer: http://www.bbc.co.uk/sport\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 51021}, {kWeb, 443}, "ssl.google-analytics.com");
  // Look-alikes: not the company.
  Get(cap, 51022, "/", "Host: google.com.example.net\r\n");
  Get(cap, 51023, "/", "Host: notgoogle.com\r\n");

  // One connection, two requests: the cross-domain policy keeps the member
  // called, and the later maps request names the connection afresh.
  pb::TcpConversation page(cap, {kClient, 51030}, {kWeb, 80});
  page.Handshake()
      .ClientSends(pb::Text("GET /crossdomain.xml HTTP/1.1\r\nHost: www.google.com\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
      .ClientSends(pb::Text("GET /maps/api/js HTTP/1.1\r\nHost: www.google.com\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
      .ClientAcks()
      .Close();

  // Hangouts media in the company's range; the same ports elsewhere stay RTP.
  MediaFlow(cap, {kClient, 40001}, {pb::Ip("74.125.250.19"), 19305}, 0x48480001);
  MediaFlow(cap, {kClient, 40002}, {pb::Ip("203.0.113.77"), 19305}, 0x48480003);
  // Their control reports in the range too; the same reports elsewhere stay
  // RTCP.
  pb::UdpExchange(cap, {kClient, 40131}, {pb::Ip("74.125.250.19"), 19307}).ClientSends(pb::Text(RtcpReport(0x48480001)));
  pb::UdpExchange(cap, {kClient, 40133}, {pb::Ip("203.0.113.77"), 19307}).ClientSends(pb::Text(RtcpReport(0x48480003)));

  // A relay session of the chat client, to the relay's address: its answer
  // names the relays, the STUN server and the user name.  (The client's
  // agent rule is weak: to a host name of the company's a normal host rule
  // would name the request.)
  const std::string body =
      "username=Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXyZ4\r\n"
      "relay.ip=203.0.113.61;203.0.113.62\r\n"
      "relay.udp_port=19295\r\n"
      "relay.tcp_port=19294\r\n"
      "relay.ssltcp_port=443\r\n"
      "stun.ip=203.0.113.63\r\n"
      "stun.port=19302\r\n";
  const pb::Address relay_host = pb::Ip("203.0.113.60");
  pb::TcpConversation(cap, {kClient, 51040}, {relay_host, 80})
      .Handshake()
      .ClientSends(pb::Text("GET /create_session HTTP/1.1\r\nHost: 203.0.113.60\r\nUser-Agent: Google Talk\r\n"
                            "X-Session-Type: http://www.google.com/session/phone\r\n"
                            "X-Stream-Type: rtp\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body))
      .ClientAcks()
      .Close();
  capturetest::WorkerFiller(cap, {kClient, 40100}, {relay_host, 9999});
  cap.Advance(1000000);
  // Of four workers, the flows to the relay and to the STUN server hash to
  // others than the answer's: their rules come only through the replicated
  // event.  The client's binding request to the relay's UDP port (the old form,
  // without the magic cookie): the session's names.
  const std::string username = "Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXyZ4";
  const std::string binding = Be16(0x0001) + Be16(36) + std::string("\x51\x0c\x7e\x11\x2a\x9b\x3c\x4d\x5e\x6f\x70\x81"
                                                                    "\x92\xa3\xb4\xc5", 16) +
                              Be16(0x0006) + Be16(32) + username;
  pb::UdpExchange(cap, {kClient, 40200}, {pb::Ip("203.0.113.61"), 19295}).ClientSends(pb::Text(binding));
  pb::UdpExchange(cap, {kClient, 40201}, {pb::Ip("203.0.113.64"), 19295}).ClientSends(pb::Text(binding));
  // A binding request of today's form to the session's STUN server, with
  // the session's user name: the session's names through the STUN rule.
  const std::string software = "gtalk";
  const std::string modern = Be16(0x0001) + Be16(static_cast<uint16_t>(4 + 32 + 4 + 8)) + Be32(0x2112A442) +
                             std::string("\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15", 12) + Be16(0x0006) +
                             Be16(32) + username + Be16(0x8022) + Be16(static_cast<uint16_t>(software.size())) +
                             software + std::string(3, '\0');
  pb::UdpExchange(cap, {kClient, 40202}, {pb::Ip("203.0.113.63"), 19302}).ClientSends(pb::Text(modern));

  // The push-message server's answer: its address on the push ports is the
  // messaging service for the rule's lifetime.
  capturetest::DnsAnswer(cap, {kClient, 53001}, kResolver, 0x4601, "mtalk.google.com",
                         {V4(198, 51, 100, 228), V4(198, 51, 100, 229)});
  capturetest::WorkerFiller(cap, {kClient, 40300}, {kResolver, 9998});
  cap.Advance(1000000);
  // The first address's connections hash to another worker than the answer.
  const std::string push = std::string("\x29\x01\x0a\x00\x00\x00", 6) + std::string(40, 'p');
  pb::TcpConversation(cap, {kClient, 51050}, {pb::Ip("198.51.100.228"), 5228})
      .Handshake()
      .ClientSends(pb::Text(push))
      .ClientAcks()
      .Close();
  pb::TcpConversation(cap, {kClient, 51051}, {pb::Ip("198.51.100.229"), 5228})
      .Handshake()
      .ClientSends(pb::Text(push))
      .ClientAcks()
      .Close();
  // The chat service's STUN server: media to its address is Hangouts on
  // any port; a media flow to another address stays RTP.
  capturetest::DnsAnswer(cap, {kClient, 53002}, kResolver, 0x4602, "stun.l.google.com", {V4(203, 0, 113, 90)});
  capturetest::WorkerFiller(cap, {kClient, 40301}, {kResolver, 9997});
  cap.Advance(1000000);
  MediaFlow(cap, {kClient, 40121}, {pb::Ip("203.0.113.90"), 41000}, 0x48480005);
  MediaFlow(cap, {kClient, 40123}, {pb::Ip("203.0.113.91"), 41000}, 0x48480007);
  // The Helpouts servers: every answer address on port 443, no other port.
  capturetest::DnsAnswer(cap, {kClient, 53003}, kResolver, 0x4603, "helpouts.google.com",
                         {V4(198, 51, 100, 240), V4(198, 51, 100, 241)});
  capturetest::WorkerFiller(cap, {kClient, 40302}, {kResolver, 9996});
  cap.Advance(1000000);
  t::CaptureTlsHandshake(cap, {kClient, 51060}, {pb::Ip("198.51.100.240"), 443}, "cdn.example.net");
  t::CaptureTlsHandshake(cap, {kClient, 51061}, {pb::Ip("198.51.100.241"), 443}, "cdn.example.net");
  t::CaptureTlsHandshake(cap, {kClient, 51062}, {pb::Ip("198.51.100.240"), 8443}, "cdn.example.net");

  // Past the rule's lifetime the address is nobody's.
  cap.Advance(301ull * 1000000);
  pb::TcpConversation(cap, {kClient, 51052}, {pb::Ip("198.51.100.228"), 5228})
      .Handshake()
      .ClientSends(pb::Text(push))
      .ClientAcks()
      .Close();
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "google", Google); }

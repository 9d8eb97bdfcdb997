// Crafted captures of the apple golden test: the services by host, agent
// and TLS name; a maps client at the maker's host and at another; a TLS
// session on the null cipher with DEFLATE whose client then sends the call
// client's User-Agent, and one whose data never shows it; and the call
// client's SIP signalling.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/http_get.h"
#include "pktbuild/sip_messages.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/tls_conversations.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.7.0.2");
const pb::Address kServer = pb::Ip("198.51.100.7");
const pb::Address kRelay = pb::Ip("203.0.113.7");

constexpr uint16_t kNullCipherSuite = 0xC015;
constexpr uint8_t kDeflate = 1;

// A hello without a server name, the server's choice of the null cipher
// with DEFLATE, then the client's records of `data`.
void NullCipherSession(pb::Capture& cap, uint16_t client_port, const std::vector<std::string>& data) {
  pb::TcpConversation c(cap, {kClient, client_port}, {kRelay, 443});
  const t::Bytes hello = t::RecordBytes(22, t::Message(1, t::ClientHelloBody("")));
  const t::Bytes flight =
      t::RecordBytes(22, t::Message(2, t::ServerHelloBody("", t::Random('s'), kNullCipherSuite, kDeflate)) +
                             t::Message(14, ""));
  c.Handshake().ClientSends(t::WireBytes(hello)).ServerSends(t::WireBytes(flight));
  for (const std::string& d : data) c.ClientSends(t::WireBytes(t::RecordBytes(23, d)));
  c.Close();
}

void Apple(pb::Capture& cap) {
  pb::HttpGet(cap, {kClient, 53001}, {kServer, 80}, "/", "Host: www.apple.com\r\n");
  pb::HttpGet(cap, {kClient, 53002}, {kServer, 80}, "/WebObjects/MZStore.woa/wa/viewGrouping",
              "Host: itunes.apple.com\r\nUser-Agent: iTunes/12.0 (Windows; Microsoft Windows 7)\r\n");
  pb::HttpGet(cap, {kClient, 53003}, {kServer, 80}, "/content/catalogs/others/index.sucatalog",
              "Host: swscan.apple.com\r\n");
  pb::HttpGet(cap, {kClient, 53004}, {kServer, 80}, "/tile?x=1",
              "Host: gspe19.ls.apple.com\r\nUser-Agent: Maps/1.0\r\n");
  pb::HttpGet(cap, {kClient, 53005}, {kServer, 80}, "/tile?x=1", "Host: tiles.example.com\r\nUser-Agent: Maps/1.0\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 53010}, {kServer, 443}, "courier.push.apple.com");
  t::CaptureTlsHandshake(cap, {kClient, 53011}, {kServer, 443}, "p26-keyvalueservice.icloud.com");
  t::CaptureTlsHandshake(cap, {kClient, 53012}, {kServer, 443}, "p53-buy.itunes.apple.com");
  t::CaptureTlsHandshake(cap, {kClient, 53013}, {kServer, 443}, "us-std-00001.s3-external-1.amazonaws.com");
  // The call: the agent in the client's second record.
  NullCipherSession(cap, 53020,
                    {"hello", "INVITE sip:user@example.com SIP/2.0\r\nUser-Agent: Viceroy 1.4\r\n\r\n"});
  NullCipherSession(cap, 53021, {"hello", "INVITE sip:user@example.com SIP/2.0\r\nUser-Agent: Other 1.0\r\n\r\n"});
  // Its signalling over SIP.
  siptest::Sip sip;
  sip.user_agent = "Viceroy 1.4";
  pb::UdpExchange(cap, {kClient, 5060}, {kRelay, 5060})
      .ClientSends(pb::Text(sip.Request("INVITE", "sip:bob@example.com", 1, "")));
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "apple", Apple); }

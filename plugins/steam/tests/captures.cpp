// Crafted capture of the steam golden test: a content download on 27015,
// a request that names itself at once, a VT01 connection, game-server
// queries and a connect, the client's and the community's web traffic,
// and datagrams that are refused.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kGamer = pb::Ip("10.105.0.2");
const pb::Address kContent = pb::Ip("203.0.113.105");
const pb::Address kServer = pb::Ip("198.51.100.105");

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }
const std::string kConnectionless(4, '\xff');

void Steam(pb::Capture& cap) {
  pb::TcpConversation(cap, {kGamer, 50001}, {kContent, 27015})
      .Handshake()
      .ClientSends(pb::Text(Bytes("\x00\x00\x00\x07", 4)))
      .ServerSends(pb::Text(Bytes("\x01", 1)))
      .ClientSends(pb::Text(Bytes("\x00\x00\x00\x09\x02\x00\x00\x00\x00", 9)))
      .ServerSends(pb::Text(std::string(600, '\x5a')))
      .Close();
  pb::TcpConversation(cap, {kGamer, 50002}, {kContent, 27030})
      .Handshake()
      .ClientSends(pb::Text(Bytes("\x00\x00\x00\x00\x04\x00\x00\x00\x10", 9)))
      .ServerSends(pb::Text(std::string(200, '\x5b')))
      .Close();
  pb::TcpConversation(cap, {kGamer, 50003}, {kContent, 27040})
      .Handshake()
      .ServerSends(pb::Text(Bytes("\x1c\x00\x00\x00VT01", 8) + std::string(24, '\x01')))
      .Close();
  // A first payload that the download protocol does not open with.
  pb::TcpConversation(cap, {kGamer, 50004}, {kContent, 27020})
      .Handshake()
      .ClientSends(pb::Text("GET / HTTP/1.0\r\n\r\n"))
      .Close();

  pb::UdpExchange(cap, {kGamer, 27005}, {kServer, 27015})
      .ClientSends(pb::Text(kConnectionless + "TSource Engine Query" + Bytes("\x00", 1)))
      .ServerSends(pb::Text(kConnectionless + "I" + Bytes("\x11", 1) + "de_dust2" + Bytes("\x00", 1)));
  pb::UdpExchange(cap, {kGamer, 27006}, {kServer, 27016})
      .ClientSends(pb::Text(kConnectionless + "qconnect 0x0000abcd"))
      .ServerSends(pb::Text(kConnectionless + "Bchallenge"));
  pb::UdpExchange(cap, {kGamer, 27007}, {pb::Ip("208.64.200.52"), 27011})
      .ClientSends(pb::Text(Bytes("\x31\xff", 2) + "0.0.0.0:0" + Bytes("\x00", 1) + "\\gamedir\\cstrike" +
                            Bytes("\x00", 1)));
  pb::UdpExchange(cap, {kGamer, 27008}, {kServer, 27017})
      .ClientSends(pb::Text(kConnectionless + "getstatus"));

  capturetest::HttpRequest(cap, {kGamer, 50010}, {pb::Ip("23.32.0.105"), 80},
                           "GET /depot/1/manifest HTTP/1.1\r\nHost: content1.steampowered.com\r\n"
                           "User-Agent: Valve/Steam HTTP Client 1.0\r\n\r\n");
  capturetest::HttpRequest(cap, {kGamer, 50011}, {pb::Ip("23.32.0.106"), 80},
                           "GET / HTTP/1.1\r\nHost: steamcommunity.com\r\n\r\n");
  t::CaptureTlsHandshake(cap, {kGamer, 50012}, {pb::Ip("23.32.0.107"), 443}, "store.steampowered.com");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "steam", Steam); }

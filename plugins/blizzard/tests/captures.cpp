// Crafted capture of the blizzard golden test: an announce to the game's
// tracker, the web rules, a Battle.net logon on 1119, a World of Warcraft
// greeting on 3724, and openings on those ports that are refused.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kPlayer = pb::Ip("10.58.0.2");
const pb::Address kWeb = pb::Ip("198.51.100.58");
const pb::Address kLogon = pb::Ip("203.0.113.58");

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

void Get(pb::Capture& cap, uint16_t port, const std::string& headers, const std::string& uri = "/") {
  capturetest::HttpRequest(cap, {kPlayer, port}, {kWeb, 80}, "GET " + uri + " HTTP/1.1\r\n" + headers + "\r\n");
}

void Blizzard(pb::Capture& cap) {
  Get(cap, 50001, "Host: us.tracker.worldofwarcraft.com:3724\r\n",
      "/announce?info_hash=%12%34%56%78%9a%bc%de%f0%12%34%56%78%9a%bc%de%f0%12%34%56%78&peer_id=-BD0000-"
      "abcdefghijkl&port=6881&uploaded=0&downloaded=0&left=1000&event=started");
  Get(cap, 50009, "Host: 198.51.100.58\r\nUser-Agent: Blizzard Downloader/2.2\r\n");
  Get(cap, 50002, "Host: 198.51.100.58\r\nUser-Agent: Battle.net/1.27.1.12428\r\n");
  Get(cap, 50003, "Host: us.battle.net\r\n");
  Get(cap, 50004, "Host: blzddist1-a.akamaihd.net\r\n");
  Get(cap, 50005, "Host: launcher.worldofwarcraft.com\r\n");
  Get(cap, 50006, "Host: www.blizzard.com.example.org\r\n");  // not the publisher's
  t::CaptureTlsHandshake(cap, {kPlayer, 50007}, {kWeb, 443}, "eu.battle.net");
  t::CaptureTlsHandshake(cap, {kPlayer, 50008}, {kWeb, 443}, "blzmedia-a.akamaihd.net");

  // Battle.net logon: the client's first request, the server's answer.
  pb::TcpConversation(cap, {kPlayer, 50010}, {kLogon, 1119})
      .Handshake()
      .ClientSends(pb::Text(Bytes("\x00\x0a\x08\x00\x10\x01\x18\x00\x20\x01\x2a\x04", 12)))
      .ServerSends(pb::Text(Bytes("\x00\x0b\x08\xfe\x01\x18\x00\x20\x01\x28\x00\x30\x00", 13)))
      .ClientAcks()
      .Close();
  // The client says two things before any answer: not the service.
  pb::TcpConversation(cap, {kPlayer, 50011}, {kLogon, 1119})
      .Handshake()
      .ClientSends(pb::Text(Bytes("\x00\x0a\x08\x00\x10\x01", 6)))
      .ClientSends(pb::Text(Bytes("\x00\x0a\x08\x00\x10\x01", 6)))
      .ServerSends(pb::Text(Bytes("\x00\x0b\x08\xfe\x01\x18\x00", 7)))
      .Close();

  // World of Warcraft: the server greets first.
  const std::string greeting =
      Bytes("\x30\x00", 2) + "WORLD OF WARCRAFT CONNECTION - SERVER TO CLIENT" + Bytes("\x00", 1);
  pb::TcpConversation(cap, {kPlayer, 50012}, {kLogon, 3724})
      .Handshake()
      .ServerSends(pb::Text(greeting))
      .ClientSends(pb::Text(Bytes("\x30\x00", 2) + "WORLD OF WARCRAFT CONNECTION - CLIENT TO SERVER" +
                            Bytes("\x00", 1)))
      .Close();
  // The same greeting after the client spoke: refused.
  pb::TcpConversation(cap, {kPlayer, 50013}, {kLogon, 3724})
      .Handshake()
      .ClientSends(pb::Text("hello"))
      .ServerSends(pb::Text(greeting))
      .Close();
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "blizzard", Blizzard); }

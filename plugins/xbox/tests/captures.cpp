// Crafted capture of the xbox golden test (run with four workers): a
// console's Kerberos request carrying its version text, then the console's
// game port to several peers (so on several workers) within the learnt
// rules' lifetime and once more after it; the UDP console forms, a Teredo
// key exchange, the web rules, and datagrams that are refused.
#include <string>

#include "pktbuild/ber.h"
#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/worker_filler.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;
using pb::Ber;
using pb::BerSmall;

const pb::Address kConsole = pb::Ip("10.106.0.2");
const pb::Address kOtherConsole = pb::Ip("10.106.0.3");
const pb::Address kKdc = pb::Ip("65.55.42.106");
const uint16_t kGamePort = 3074;

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

std::string Principal(const std::string& name) {
  return Ber(0x30, Ber(0xA0, BerSmall(0x02, 1)) + Ber(0xA1, Ber(0x30, Ber(0x1B, name))));
}
// An AS-REQ whose client name holds the console's version text.
std::string ConsoleRequest() {
  const std::string body =
      Ber(0x30, Ber(0xA0, Ber(0x03, Bytes("\x00\x40\x81\x00\x10", 5))) +
                    Ber(0xA1, Principal("Xbox Version=2.0.17559.0")) + Ber(0xA2, Ber(0x1B, "XBOX.COM")) +
                    Ber(0xA3, Principal("krbtgt")) + Ber(0xA5, Ber(0x18, "20370913024805Z")) +
                    Ber(0xA7, BerSmall(0x02, 42)) + Ber(0xA8, Ber(0x30, BerSmall(0x02, 18))));
  return Ber(0x6A, Ber(0x30, Ber(0xA1, BerSmall(0x02, 5)) + Ber(0xA2, BerSmall(0x02, 10)) + Ber(0xA4, body)));
}

// A Teredo datagram: IPv6 header, UDP to and from IKE's port, an IKEv2
// initiator request whose key exchange holds the consoles' marker.
std::string TeredoKeyExchange() {
  std::string d(120, '\x00');
  d.replace(0, 8, Bytes("\x60\x00\x00\x00\x00\x50\x11\x40", 8));
  d.replace(40, 4, Bytes("\x01\xf4\x01\xf4", 4));
  d.replace(64, 8, Bytes("\x21\x20\x22\x08\x00\x00\x00\x00", 8));
  d.replace(96, 6, Bytes("\x26\x24\x4d\x38\xed\xdb", 6));
  return d;
}

void GamePort(pb::Capture& cap, const pb::Address& console, const char* peer) {
  pb::TcpConversation(cap, {console, kGamePort}, {pb::Ip(peer), 3074})
      .Handshake()
      .ClientSends(pb::Text(std::string(48, '\x42')))
      .ServerSends(pb::Text(std::string(48, '\x43')))
      .Close();
}

void Xbox(pb::Capture& cap) {
  pb::UdpExchange(cap, {kConsole, 50100}, {kKdc, 88}).ClientSends(pb::Text(ConsoleRequest()));
  pb::FillWorkerQueue(cap, {kConsole, 40000}, {kKdc, 9999});
  cap.Advance(1000000);
  // Within the lifetime: the learnt console's game port, to three peers;
  // each use renews the rules on every worker (the filler holds the reader
  // until that worker has posted the renewal).
  for (const char* peer : {"198.51.100.11", "198.51.100.22", "198.51.100.33"}) {
    GamePort(cap, kConsole, peer);
    pb::FillWorkerQueue(cap, {kConsole, 40001}, {pb::Ip(peer), 9999});
  }
  GamePort(cap, kOtherConsole, "198.51.100.11");  // not learnt
  // The last peer's worker takes in the renewals now, then the lifetime
  // passes without a use.
  pb::FillWorkerQueue(cap, {kConsole, 40002}, {pb::Ip("198.51.100.44"), 9999}, pb::kLaterWorkerFiller);
  cap.Advance(301000000);
  pb::FillWorkerQueue(cap, {kConsole, 40003}, {pb::Ip("198.51.100.44"), 9999}, pb::kLaterWorkerFiller);
  GamePort(cap, kConsole, "198.51.100.44");

  pb::UdpExchange(cap, {kOtherConsole, 3074}, {pb::Ip("198.51.100.55"), 3074})
      .ClientSends(pb::Text(Bytes("\x00\x00\x00\x00\x01\x58\x01\x00\x00\x00\x07\x07", 12)));
  pb::UdpExchange(cap, {kOtherConsole, 50200}, {pb::Ip("192.0.2.106"), 3075})
      .ClientSends(pb::Text(TeredoKeyExchange()));
  pb::UdpExchange(cap, {kOtherConsole, 50201}, {pb::Ip("192.0.2.107"), 9000})
      .ClientSends(pb::Text(Bytes("\x00\x00\x00\x00\x01\x58\x00\x00\x00\x00", 10)));
  capturetest::HttpRequest(cap, {kOtherConsole, 50300}, {pb::Ip("23.96.0.106"), 80},
                           "GET / HTTP/1.1\r\nHost: www.xbox.com\r\n\r\n");
  capturetest::HttpRequest(cap, {kOtherConsole, 50301}, {pb::Ip("23.96.0.107"), 80},
                           "GET /x HTTP/1.1\r\nHost: 23.96.0.107\r\nUser-Agent: Xbox Live Client/2.0.17559.0\r\n\r\n");
  t::CaptureTlsHandshake(cap, {kOtherConsole, 50302}, {pb::Ip("23.96.0.108"), 443}, "login.xboxlive.com");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "xbox", Xbox); }

// Crafted capture of the playstation golden test: a console's UDP game
// hello and request and reply, a TCP game hello, a matching connection,
// the network's and the site's web traffic, and packets that are refused.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kConsole = pb::Ip("10.141.0.2");
const pb::Address kPeer = pb::Ip("198.51.100.141");

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

std::string UdpHello(size_t size) {
  std::string d(size, '\x07');
  d.replace(0, 8, Bytes("\xff\x03\x00\x5c\xff\xfe\xff\xfe", 8));
  d.replace(32, 3, "ps3");
  return d;
}
std::string TcpHello() {
  std::string d(40, '\x00');
  d[0] = '$';
  d.replace(6, 9, Bytes("\x00\x03\x00\x00\x06\x00\x04\x01\x00", 9));
  d.replace(16, 4, Bytes("\x02\x30\x82\x02", 4));
  return d;
}
std::string Matching() {
  std::string d(32, 'm');
  d.replace(0, 4, Bytes("\x11\x01\x00\x20", 4));
  d[8] = ' ';
  return d;
}

void Playstation(pb::Capture& cap) {
  pb::UdpExchange(cap, {kConsole, 3658}, {kPeer, 3658}).ClientSends(pb::Text(UdpHello(96)));
  pb::UdpExchange(cap, {kConsole, 50001}, {kPeer, 10070})
      .ClientSends(pb::Text(Bytes("\x96\x20\x00", 3) + std::string(30, '\x01')))
      .ServerSends(pb::Text(Bytes("\x99\x1a\x00", 3) + std::string(36, '\x01')));
  pb::UdpExchange(cap, {kConsole, 50002}, {kPeer, 3478}).ClientSends(pb::Text(UdpHello(97)));  // wrong size
  pb::TcpConversation(cap, {kConsole, 50003}, {kPeer, 5223})
      .Handshake()
      .ClientSends(pb::Text(TcpHello()))
      .ServerSends(pb::Text(std::string(16, '\x01')))
      .Close();
  pb::TcpConversation(cap, {kConsole, 50004}, {kPeer, 3478})
      .Handshake()
      .ClientSends(pb::Text(Bytes("\x00", 1)))
      .ClientSends(pb::Text(Matching()))
      .ServerSends(pb::Text(std::string(16, '\x01')))
      .Close();
  capturetest::HttpRequest(cap, {kConsole, 50005}, {pb::Ip("23.52.0.141"), 80},
                           "GET /ps3-updatelist.txt HTTP/1.1\r\nHost: fus01.ps3.update.playstation.net\r\n"
                           "User-Agent: PS3Update-agent/1.0.0 libhttp/1.0.0\r\n\r\n");
  t::CaptureTlsHandshake(cap, {kConsole, 50006}, {pb::Ip("23.52.0.142"), 443}, "www.playstation.com");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "playstation", Playstation); }

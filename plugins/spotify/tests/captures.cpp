// Crafted captures of the spotify golden tests.  spotify: both greeting
// and answer forms on port 4070 and another port, the second handshake
// form, the payload literals on UDP and TCP from the client and (not)
// from the server, web hosts, a User-Agent and a TLS name.  spotifydns:
// answers for the service's names teach their addresses; TCP connections
// on any port to them are SPOTIFY 30 s later and not 31 s later, an
// answered multicast address is never learnt, and an answer of 40
// addresses teaches all of them.
#include <string>
#include <vector>

#include "pktbuild/dns_wire.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.7.0.2");
const pb::Address kServer = pb::Ip("198.51.100.40");
const pb::Address kResolver = pb::Ip("192.0.2.53");

std::string Hex(std::initializer_list<int> bytes) { return dnswire::Bytes(bytes); }

void Exchange(pb::Capture& cap, uint16_t client_port, uint16_t server_port, const std::string& greeting,
              const std::string& answer) {
  pb::TcpConversation(cap, {kClient, client_port}, {kServer, server_port})
      .Handshake()
      .ClientSends(pb::Text(greeting))
      .ServerSends(pb::Text(answer))
      .Close();
}

void Get(pb::Capture& cap, uint16_t client_port, const std::string& headers) {
  pb::TcpConversation(cap, {kClient, client_port}, {kServer, 80})
      .Handshake()
      .ClientSends(pb::Text("GET / HTTP/1.1\r\n" + headers + "\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
      .Close();
}

void Signatures(pb::Capture& cap) {
  const std::string greeting_a = Hex({0x00, 0x04, 0x00, 0x00, 0x01, 0x99, 0x52, 0x0E, 0x50, 0x07, 0xA0, 0x01});
  const std::string answer_a = Hex({0x00, 0x00, 0x02, 0x33, 0x52, 0x10, 0x11, 0x52, 0xEC, 0x02, 0x52, 0x00});
  const std::string greeting_b = Hex({0x00, 0x02, 0x01, 0x44, 0x07, 0x03, 0x20, 0x21, 0x22, 0x00, 0x00, 0x23});
  std::string answer_b(18, '\x5A');
  answer_b[0] = 0;
  answer_b[16] = 0x0B;
  answer_b[17] = 19;
  // Greeting and answer form A on the client port, form B on another.
  Exchange(cap, 50001, 4070, greeting_a, answer_a);
  Exchange(cap, 50002, 443, greeting_b, answer_b);
  // An answer of 17 bytes that fails form A: form B is not tried.
  Exchange(cap, 50003, 4070, greeting_a, answer_b.substr(0, 17));
  // The second handshake: a 46-byte greeting, a 26-byte answer.
  std::string hello(46, '\x61');
  hello[0] = 0;
  hello[44] = hello[45] = 0;
  std::string reply(26, '\x62');
  reply[0] = 0;
  reply[24] = reply[25] = 0;
  Exchange(cap, 50004, 8080, hello, reply);
  // The short greeting form of the second handshake.
  Exchange(cap, 50005, 8081, Hex({0x01, 0x00, 0x00, 0x40, 0x0F, 0x55}), reply);
  // The literals: from the client, and from the server only.
  pb::UdpExchange(cap, {kClient, 57621}, {kServer, 57621}).ClientSends(pb::Text(std::string("SpotUdp0") + "\x01\x02"));
  pb::UdpExchange(cap, {kClient, 57622}, {kServer, 57622})
      .ClientSends(pb::Text("hello"))
      .ServerSends(pb::Text(std::string("SpotUdp0") + "\x01\x02"));
  Exchange(cap, 50006, 9000, std::string("BoinkRPC\0\x01", 10), "ok");
  Exchange(cap, 50007, 9000, "BoinkRPC\x01", "ok");
  // Web hosts, a player's User-Agent and a TLS name.
  Get(cap, 50010, "Host: www.spotify.com\r\n");
  Get(cap, 50011, "Host: i.scdn.co\r\n");
  Get(cap, 50012, "Host: 198.51.100.40\r\nUser-Agent: Spotify 0.8.8 (Windows)\r\n");
  Get(cap, 50013, "Host: 198.51.100.40\r\nUser-Agent: Spotify-Linux/0.9\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 50014}, {kServer, 443}, "open.spotify.com");
}

void Answer(pb::Capture& cap, uint16_t port, uint16_t id, const std::string& name,
            const std::vector<std::string>& addresses) {
  using namespace dnswire;
  std::vector<std::string> records;
  for (const std::string& a : addresses) records.push_back(Record(Pointer(12), kA, a));
  pb::UdpExchange(cap, {kClient, port}, {kResolver, 53})
      .ClientSends(pb::Text(QueryFor(id, name)))
      .ServerSends(pb::Text(ResponseFor(id, name, records)));
}

void Data(pb::Capture& cap, uint16_t client_port, const pb::Address& server, uint16_t server_port) {
  pb::TcpConversation(cap, {kClient, client_port}, {server, server_port})
      .Handshake()
      .ClientSends(pb::Text(std::string(40, '\x33')))
      .ServerSends(pb::Text(std::string(40, '\x44')))
      .Close();
}

void Servers(pb::Capture& cap) {
  using dnswire::V4;
  cap.SetStep(0);
  Answer(cap, 53001, 0x7101, "ap.spotify.com", {V4(203, 0, 113, 70), V4(203, 0, 113, 71)});
  Answer(cap, 53002, 0x7102, "apresolve.spotify.com", {V4(203, 0, 113, 72)});
  Answer(cap, 53003, 0x7103, "mcast.spotify.com", {V4(224, 0, 0, 251)});
  // Right away, on a port the service never uses.
  Data(cap, 50100, pb::Ip("203.0.113.71"), 12345);
  cap.Advance(30000000);
  Data(cap, 50101, pb::Ip("203.0.113.70"), 8443);   // 30 s after the answer
  Data(cap, 50102, pb::Ip("224.0.0.251"), 4070);    // never learnt
  cap.Advance(1000000);
  Data(cap, 50103, pb::Ip("203.0.113.72"), 443);    // 31 s after the answer
  // An answer of 40 addresses: every one is learnt, the 33rd and the
  // 40th too.
  std::vector<std::string> forty;
  for (int i = 1; i <= 40; ++i) forty.push_back(V4(198, 18, 7, static_cast<uint8_t>(i)));
  Answer(cap, 53004, 0x7104, "audio-ak.spotify.com", forty);
  Data(cap, 50104, pb::Ip("198.18.7.1"), 8000);
  Data(cap, 50105, pb::Ip("198.18.7.33"), 8000);
  Data(cap, 50106, pb::Ip("198.18.7.40"), 443);
}

}  // namespace

int main(int argc, char** argv) {
  const int rc = pb::WriteCaptureFile(argc, argv, "spotify", Signatures);
  return rc ? rc : pb::WriteCaptureFile(argc, argv, "spotifydns", Servers);
}

// Crafted captures of the sopcast golden test: its sites and client by
// HTTP rules, the 54-byte first message and the 12-byte exchange on TCP
// (zeros and an echoed answer among them), its 52- and 76-byte datagrams
// and near misses.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.13.0.2");
const pb::Address kWeb = pb::Ip("203.0.113.110");
const pb::Address kPeer = pb::Ip("10.13.0.7");

void Request(pb::Capture& cap, uint16_t port, const std::string& request) {
  pb::TcpConversation(cap, {kClient, port}, {kWeb, 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
      .Close();
}

std::string Bytes(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  std::string d(n, '\x5A');
  for (auto [i, v] : set) d[i] = static_cast<char>(v);
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "sopcast", [](pb::Capture& cap) {
    Request(cap, 50001, "GET /soplist.xml HTTP/1.1\r\nHost: channel.example.net\r\n\r\n");
    Request(cap, 50002, "GET / HTTP/1.1\r\nHost: www.sopcast.com\r\n\r\n");
    pb::TcpConversation(cap, {kClient, 50010}, {kPeer, 3912})
        .Handshake()
        .ClientSends(pb::Text(Bytes(54, {{45, 'A'}, {46, 'B'}, {47, 'C'}, {49, 'A'}, {50, 'B'}, {51, 'C'}})))
        .Close();
    pb::TcpConversation(cap, {kClient, 50011}, {kPeer, 3912})
        .Handshake()
        .ClientSends(pb::Text("REQ123abcdef"))
        .ServerSends(pb::Text("ANS456abcdef"))
        .Close();
    pb::TcpConversation(cap, {kClient, 50012}, {kPeer, 3912})
        .Handshake()
        .ClientSends(pb::Text("REQ123abcdef"))
        .ServerSends(pb::Text("ANS456abcdeX"))
        .Close();
    // Repeated zero bytes, and an answer that repeats the whole request,
    // meet the signatures as any other bytes do.
    pb::TcpConversation(cap, {kClient, 50013}, {kPeer, 3912})
        .Handshake()
        .ClientSends(pb::Text(std::string(54, '\0')))
        .Close();
    pb::TcpConversation(cap, {kClient, 50014}, {kPeer, 3912})
        .Handshake()
        .ClientSends(pb::Text("REQ123abcdef"))
        .ServerSends(pb::Text("REQ123abcdef"))
        .Close();
    pb::UdpExchange(cap, {kClient, 3908}, {kPeer, 3908})
        .ClientSends(pb::Text(Bytes(52, {{0, 0xFF}, {1, 0xFF}, {2, 1}, {8, 2}, {9, 0xFF}, {10, 0}, {11, 0x2C}})));
    pb::UdpExchange(cap, {kClient, 3909}, {kPeer, 3908})
        .ClientSends(pb::Text(Bytes(76, {{0, 0xFF}, {1, 0xFF}, {2, 1}, {68, 10}, {69, 13}, {70, 0}, {71, 7}})));
    pb::UdpExchange(cap, {kClient, 3910}, {kPeer, 3908})
        .ClientSends(pb::Text(Bytes(52, {{0, 0xFF}, {1, 0xFF}, {2, 2}, {8, 2}, {9, 0xFF}, {10, 0}, {11, 0x2C}})));
  });
}

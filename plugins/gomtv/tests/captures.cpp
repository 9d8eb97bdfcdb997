// Crafted captures of the gomtv golden test: the three services by their
// hosts and clients, the remote control's TCP exchange and datagrams, and
// near misses.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.12.0.2");
const pb::Address kWeb = pb::Ip("203.0.113.100");
const pb::Address kTray = pb::Ip("10.12.0.9");

void Request(pb::Capture& cap, uint16_t port, const std::string& request) {
  pb::TcpConversation(cap, {kClient, port}, {kWeb, 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
      .Close();
}

std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "gomtv", [](pb::Capture& cap) {
    Request(cap, 50001, "GET / HTTP/1.1\r\nHost: www.gomtv.net\r\n\r\n");
    Request(cap, 50002, "GET /play.gom?id=1 HTTP/1.1\r\nHost: app.example.net\r\n\r\n");
    Request(cap, 50003, "GET /a HTTP/1.1\r\nHost: app.example.net\r\nUser-Agent: GomRemote/2.0\r\n\r\n");
    // The remote control: the opening word, then a framed message.
    pb::TcpConversation(cap, {kClient, 50010}, {kTray, 8888})
        .Handshake()
        .ClientSends(pb::Text("COMM"))
        .ClientSends(pb::Text(Le32(8) + "PLAYPAUS"))
        .Close();
    pb::TcpConversation(cap, {kClient, 50011}, {kTray, 8889})
        .Handshake()
        .ClientSends(pb::Text("COMMA"))
        .ClientSends(pb::Text(Le32(8) + "PLAYPAUS"))
        .Close();
    pb::UdpExchange(cap, {kClient, 6001}, {kTray, 53599}).ClientSends(pb::Text("WhereIsGomtray"));
    pb::UdpExchange(cap, {kClient, 6002}, {kTray, 16002}).ClientSends(pb::Text("WhereIsGomtray?"));
    pb::UdpExchange(cap, {kClient, 6003}, {kTray, 16003})
        .ClientSends(pb::Text("head" + Le32(24) + std::string(12, 'h') + Le32(0)));
  });
}

// Crafted captures of the vagaa golden test: a random first client packet
// and its answer on TCP, and the same sizes in plain text; datagrams of
// the message table, a marker and a list answer, and a lone candidate;
// the web site and the client's User-Agent.
#include <random>
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.40.0.2");
const pb::Address kServer = pb::Ip("203.0.113.80");

std::string Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::string d(n, '\0');
  for (char& c : d) c = static_cast<char>(g() & 0xFF);
  return d;
}

std::string Message(uint8_t code, size_t size, uint8_t b2 = 0) {
  std::string d(size, '\x21');
  d[0] = '\xFF';
  d[1] = static_cast<char>(code);
  d[2] = static_cast<char>(b2);
  d[3] = 0;
  return d;
}

void Tcp(pb::Capture& cap, uint16_t port, const std::string& request, const std::string& answer) {
  pb::TcpConversation(cap, {kClient, port}, {kServer, 8000})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text(answer))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "vagaa", [](pb::Capture& cap) {
    Tcp(cap, 50001, Random(227, 1), std::string(34, 'r'));
    Tcp(cap, 50002, Random(110, 2), std::string(175, 'r'));
    Tcp(cap, 50003, std::string(227, 'q'), std::string(34, 'r'));  // not random
    pb::UdpExchange(cap, {kClient, 4001}, {kServer, 4001}).ClientSends(pb::Text(Message(1, 10)));
    pb::UdpExchange(cap, {kClient, 4002}, {kServer, 4002})
        .ClientSends(pb::Text(Message(13, 512, 5)))
        .ServerSends(pb::Text(Message(13, 512, 6)));
    pb::UdpExchange(cap, {kClient, 4003}, {kServer, 4003}).ClientSends(pb::Text(Message(13, 512, 5)));
    pb::UdpExchange(cap, {kClient, 4004}, {kServer, 4004}).ClientSends(pb::Text("Vagaa 2.6.7.6 hello"));
    std::string list(54, '\x10');
    list[0] = '\x77';
    list[1] = '\xF9';
    list[18] = 2;
    list[19] = 0;
    std::string request(18, '\x10');
    request[0] = '\x77';
    request[1] = '\xF1';
    pb::UdpExchange(cap, {kClient, 4005}, {kServer, 4005})
        .ClientSends(pb::Text(request))
        .ServerSends(pb::Text(list));
    Tcp(cap, 50010, "GET / HTTP/1.1\r\nHost: www.vagaa.com\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    Tcp(cap, 50011, "GET /f HTTP/1.1\r\nHost: 203.0.113.80\r\nUser-Agent: Vagaa/2.6\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
}

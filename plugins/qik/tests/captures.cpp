// Crafted captures of the qik golden test: its hosts, media host and API
// paths by web rules, upload and sharing messages of its framing on TCP, a
// message that names nothing more, its framed UDP and keep-alive, the
// connect command, and near misses.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.15.0.2");
const pb::Address kWeb = pb::Ip("203.0.113.130");
const pb::Address kServer = pb::Ip("198.51.100.131");

void Request(pb::Capture& cap, uint16_t port, const std::string& request) {
  pb::TcpConversation(cap, {kClient, port}, {kWeb, 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
      .Close();
}

std::string Be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(static_cast<uint16_t>(v >> 16)) + Be16(static_cast<uint16_t>(v)); }
std::string Header(uint16_t type, uint32_t length) {
  return std::string("\x01\x05", 2) + Be16(type) + Be32(length) + "....";
}

void Tcp(pb::Capture& cap, uint16_t port, uint16_t server_port, const std::string& message) {
  pb::TcpConversation(cap, {kClient, port}, {kServer, server_port})
      .Handshake()
      .ClientSends(pb::Text(message))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "qik", [](pb::Capture& cap) {
    Request(cap, 50001, "GET / HTTP/1.1\r\nHost: qik.com\r\n\r\n");
    Request(cap, 50002, "GET /v/1.flv HTTP/1.1\r\nHost: media.qik.com\r\n\r\n");
    Request(cap, 50003,
            "POST /api2/streams/1234567890/sharings/youtube_videos HTTP/1.1\r\nHost: api.qik.com\r\n"
            "Content-Length: 0\r\n\r\n");
    Request(cap, 50004,
            "POST /api2/streams/1234567890/stream_sharings HTTP/1.1\r\nHost: api.qik.com\r\nContent-Length: 0\r\n\r\n");
    Tcp(cap, 50010, 11528, Header(2, 12));
    Tcp(cap, 50011, 8000,
        Header(9, 40) + "\x10" + Be16(17) + Be16(40) + "method:....send_share_link_by_mail.......");
    Tcp(cap, 50012, 8000, Header(7, 12));
    Tcp(cap, 50013, 8000, Header(0x0300, 12));
    Tcp(cap, 50014, 8080, "{\"command\":\"connect\",\"flags\":[\"notification-response\"],\"v\":1}");
    pb::UdpExchange(cap, {kClient, 6001}, {kServer, 16001}).ClientSends(pb::Text(std::string("\xFF\x04\x80\x0A\x00", 5)));
    pb::UdpExchange(cap, {kClient, 6002}, {kServer, 16002}).ClientSends(pb::Text(std::string("\xFF\x04\x80\x0B\x00", 5)));
    pb::UdpExchange(cap, {kClient, 6003}, {kServer, 16003}).ClientSends(pb::Text(Header(3, 12)));
  });
}

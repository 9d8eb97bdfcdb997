// Crafted captures of the qq golden test: QQ on UDP 8000 with the learnt
// client endpoint naming its next flow, on TCP by the length prefix and by
// the short message, a tag-0x04 datagram on another port, flows that only
// look alike, and a web page whose Referer names the client's next request
// to another host but not another client's.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.5.0.2");
const pb::Address kOther = pb::Ip("10.5.0.3");
const pb::Address kQqServer = pb::Ip("183.60.48.10");
const pb::Address kWeb = pb::Ip("203.0.113.30");

// A QQ packet: tag, the length at `length_at` (1 or 3), a body of zeros,
// the end marker.
std::string Packet(uint8_t tag, size_t size, uint8_t end, size_t length_at = 1) {
  std::string p(size, '\0');
  p[0] = static_cast<char>(tag);
  p[length_at] = static_cast<char>(size >> 8);
  p[length_at + 1] = static_cast<char>(size & 0xff);
  p[size - 1] = static_cast<char>(end);
  p[5] = 'Q';
  return p;
}

// The TCP form: a two-byte length that counts itself.
std::string Framed(const std::string& packet) {
  const size_t n = packet.size() + 2;
  return std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xff)} + packet;
}

// One request to the web server and its short answer.
void WebRequest(pb::Capture& cap, const pb::Endpoint& client, const std::string& request) {
  pb::TcpConversation(cap, client, {kWeb, 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "qq", [](pb::Capture& cap) {
    // UDP 8000: the client's login, the server's answer names it.
    pb::UdpExchange(cap, {kClient, 4000}, {kQqServer, 8000})
        .ClientSends(pb::Text(Packet(0x02, 60, 0x03)))
        .ServerSends(pb::Text(Packet(0x02, 40, 0x03)))
        .ClientSends(pb::Text(Packet(0x02, 30, 0x03)));
    // The learnt endpoint: the same client port to another server port is
    // QQ on its first datagram, whatever it holds.
    cap.Advance(1000000);
    pb::UdpExchange(cap, {kClient, 4000}, {kQqServer, 9100}).ClientSends(pb::Text("\x11\x22\x33"));
    // Another port: a tag-0x04 datagram with its length at offset 3 is QQ at
    // once; one with the wrong length is not.
    pb::UdpExchange(cap, {kClient, 4100}, {kQqServer, 12000}).ClientSends(pb::Text(Packet(0x04, 24, 0x03, 3)));
    pb::UdpExchange(cap, {kClient, 4101}, {kQqServer, 12001}).ClientSends(pb::Text(Packet(0x04, 24, 0x01, 3)));
    // 19 bytes are too short even with the right markers.
    pb::UdpExchange(cap, {kClient, 4102}, {kQqServer, 12002})
        .ClientSends(pb::Text(Packet(0x02, 19, 0x03)))
        .ServerSends(pb::Text(Packet(0x02, 19, 0x03)));

    // TCP on another port: one framed packet each way.
    pb::TcpConversation(cap, {kClient, 50001}, {kQqServer, 14000})
        .Handshake()
        .ClientSends(pb::Text(Framed(Packet(0x02, 48, 0x03))))
        .ServerSends(pb::Text(Framed(Packet(0x03, 32, 0x01))))
        .Close();
    // TCP 443: the 39-byte message.
    pb::TcpConversation(cap, {kClient, 50002}, {kQqServer, 443})
        .Handshake()
        .ClientSends(pb::Text(std::string("\x27") + std::string(38, 'q')))
        .Close();
    // A prefix that does not match the bytes: not QQ.
    pb::TcpConversation(cap, {kClient, 50003}, {kQqServer, 14001})
        .Handshake()
        .ClientSends(pb::Text(std::string("\x00\x30", 2) + Packet(0x02, 40, 0x03)))
        .ServerSends(pb::Text(Framed(Packet(0x03, 32, 0x01))))
        .Close();

    // The web: a page of the service, then the client's request that it
    // causes on another site of the same server names QQ by its Referer;
    // another client with the same Referer stays HTTP.
    const std::string follow_on = "GET /logo.png HTTP/1.1\r\nHost: static.example.net\r\n"
                                  "Referer: http://im.qq.com/index.html\r\n\r\n";
    WebRequest(cap, {kClient, 50010}, "GET / HTTP/1.1\r\nHost: im.qq.com\r\nUser-Agent: Mozilla/5.0\r\n\r\n");
    cap.Advance(1000000);
    WebRequest(cap, {kClient, 50011}, follow_on);
    WebRequest(cap, {kOther, 50012}, follow_on);
  });
}

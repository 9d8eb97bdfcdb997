// Crafted capture of the line2 plug-in's golden test: framed signalling on
// TCP 443 whose reply names a media endpoint, the media flow to it within
// 10 s (LINE2) and, from a second reply, one that comes 11 s later (not
// named: the rule expired), a reply whose address text does not match, the
// probes on TCP and UDP 5055 and the web host.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string Header(uint32_t length) {
  return std::string("\xff\xa5\x00", 3) + std::string(4, '\x01') + Le32(length) + "#";
}
std::string Reply(const std::string& address_bytes, uint16_t port, const std::string& address_text,
                  const std::string& port_text) {
  std::string r = Header(360) + std::string(360, '\0');
  r.replace(28, address_text.size(), address_text);
  r.replace(92, 4, address_bytes);
  r.replace(96, port_text.size(), port_text);
  r[104] = static_cast<char>(port & 0xFF);
  r[105] = static_cast<char>(port >> 8);
  return r;
}
const char kProbe[] = "This is a test packet to check IP client-to-server connectivity";

void Signalling(pb::Capture& cap, const pb::Address& phone, uint16_t port, const pb::Address& server,
                const std::string& reply) {
  pb::TcpConversation(cap, {phone, port}, {server, 443})
      .Handshake()
      .ClientSends(pb::Text(Header(24) + std::string(24, 'r')))
      .ServerSends(pb::Text(reply))
      .ClientAcks()
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "line2", [](pb::Capture& cap) {
    const pb::Address phone = pb::Ip("10.40.0.6");
    // The signalling server relays the media too: both meet on the same
    // worker whatever the number of workers.
    const pb::Address server = pb::Ip("198.51.100.44");

    Signalling(cap, phone, 45001, server, Reply("\xc6\x33\x64\x2c", 45845, "198.51.100.44", ":45845"));
    pb::UdpExchange(cap, {phone, 31001}, {server, 45845})
        .ClientSends(pb::Text(std::string(60, '\x11')))
        .ServerSends(pb::Text(std::string(60, '\x22')));
    Signalling(cap, phone, 45002, server, Reply("\xc6\x33\x64\x2c", 45846, "198.51.100.44", ":45846"));
    cap.Advance(11000000);
    pb::UdpExchange(cap, {phone, 31002}, {server, 45846}).ClientSends(pb::Text(std::string(60, '\x11')));
    // Address text with leading zeros: nothing learnt.
    Signalling(cap, phone, 45003, server, Reply("\xc6\x33\x64\x2c", 45847, "198.051.100.044", ":45847"));
    pb::UdpExchange(cap, {phone, 31003}, {server, 45847}).ClientSends(pb::Text(std::string(60, '\x11')));

    pb::TcpConversation(cap, {phone, 45010}, {server, 5055})
        .Handshake()
        .ClientSends(pb::Text(kProbe))
        .Close();
    pb::UdpExchange(cap, {phone, 31010}, {server, 5055}).ClientSends(pb::Text(std::string("\x00\x2a", 2) + kProbe));
    pb::UdpExchange(cap, {phone, 31011}, {server, 5055}).ClientSends(pb::Text(kProbe + std::string("..")));

    pb::TcpConversation(cap, {phone, 45020}, {pb::Ip("198.51.100.80"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET /account HTTP/1.1\r\nHost: www.line2.com\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
        .Close();
  });
}

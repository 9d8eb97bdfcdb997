// Crafted capture of the aliwangwang golden test: tagged messenger packets
// on TCP 16000, TCP 443 and another TCP port and on UDP 19000 and another
// UDP port; '~' conversations confirmed, given up after four datagrams and
// answered with another conversation number; web requests by Host and by
// User-Agent split between Taobao and Alibaba; and a 0x33 packet on UDP,
// which only TCP carries.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"

namespace {

namespace pb = pktbuild;

void PutU16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}

pb::Bytes Tagged(uint8_t tag, size_t total) {
  std::string s(total, '\x01');
  s[0] = static_cast<char>(tag);
  if (tag == 0x33) {
    s[1] = s[2] = '\x01';
    PutU16(s, 6, static_cast<uint32_t>(total - 16));
  } else if (tag == 0x88) {
    s[1] = '\x06';
    s[2] = '\0';
    PutU16(s, 14, static_cast<uint32_t>(total - 24));
  } else {
    s[1] = s[2] = '\x01';
    PutU16(s, 17, static_cast<uint32_t>(total - 24));
  }
  return pb::Text(s);
}

pb::Bytes Tilde(uint32_t sender, uint32_t receiver, uint16_t conversation) {
  std::string s(40, '\0');
  s[0] = '~';
  PutU16(s, 4, sender >> 16);
  PutU16(s, 6, sender & 0xFFFF);
  PutU16(s, 8, receiver >> 16);
  PutU16(s, 10, receiver & 0xFFFF);
  PutU16(s, 20, conversation);
  return pb::Text(s);
}

void Http(pb::Capture& cap, const pb::Address& client, uint16_t port, const pb::Address& server,
          const std::string& headers) {
  capturetest::HttpRequest(cap, {client, port}, {server, 80}, "GET /status HTTP/1.1\r\n" + headers + "\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "aliwangwang", [](pb::Capture& cap) {
    const pb::Address alice = pb::Ip("10.23.0.2");
    const pb::Address server = pb::Ip("192.0.2.142");
    const pb::Address peer = pb::Ip("192.0.2.143");

    // Tagged packets.
    pb::TcpConversation(cap, {alice, 51000}, {server, 16000})
        .Handshake()
        .ClientSends(Tagged(0x33, 80))
        .ServerSends(Tagged(0x33, 48))
        .Close();
    pb::TcpConversation(cap, {alice, 51001}, {server, 443})
        .Handshake()
        .ClientSends(Tagged(0x88, 64))
        .ServerSends(Tagged(0x88, 32))
        .Close();
    pb::TcpConversation(cap, {alice, 51002}, {server, 8080})
        .Handshake()
        .ClientSends(Tagged(0x8F, 60))
        .ServerSends(Tagged(0x8F, 28))
        .Close();
    pb::UdpExchange(cap, {alice, 40000}, {server, 19000}).ClientSends(Tagged(0x88, 48)).ServerSends(Tagged(0x88, 24));
    pb::UdpExchange(cap, {alice, 40001}, {server, 21000}).ClientSends(Tagged(0x8F, 40)).ClientSends(Tagged(0x8F, 52));
    // 0x33 on UDP: not the messenger.
    pb::UdpExchange(cap, {alice, 40002}, {server, 19000}).ClientSends(Tagged(0x33, 40)).ServerSends(Tagged(0x33, 40));

    // '~' conversations: opened, answered and confirmed; four unanswered
    // openings and a late reply; a reply with another conversation number.
    pb::UdpExchange(cap, {alice, 40010}, {peer, 40020})
        .ClientSends(Tilde(0x1001, 0, 77))
        .ServerSends(Tilde(0x2002, 0x1001, 77))
        .ClientSends(Tilde(0x1001, 0x2002, 77));
    pb::UdpExchange(cap, {alice, 40011}, {peer, 40021})
        .ClientSends(Tilde(0x1003, 0, 78))
        .ClientSends(Tilde(0x1003, 0, 78))
        .ClientSends(Tilde(0x1003, 0, 78))
        .ClientSends(Tilde(0x1003, 0, 78))
        .ServerSends(Tilde(0x2004, 0x1003, 78))
        .ClientSends(Tilde(0x1003, 0x2004, 78));
    pb::UdpExchange(cap, {alice, 40012}, {peer, 40022})
        .ClientSends(Tilde(0x1005, 0, 79))
        .ServerSends(Tilde(0x2006, 0x1005, 80))
        .ClientSends(Tilde(0x1005, 0x2006, 79));

    // The web: Host rules of the marketplace and of the group; the
    // messenger's User-Agent with a marketplace Host and a group Host (the
    // agent rules are weak: the site's own Host rule names those), and with
    // a Host of neither.
    const pb::Address web = pb::Ip("192.0.2.150");
    Http(cap, alice, 52000, web, "Host: amos.wangwang.taobao.com\r\nUser-Agent: Mozilla/5.0\r\n");
    Http(cap, alice, 52001, web, "Host: web.wangwang.alibaba.com\r\nUser-Agent: Mozilla/5.0\r\n");
    Http(cap, alice, 52002, web, "Host: img01.taobaocdn.com\r\nUser-Agent: Messenger 6.50.10C\r\n");
    Http(cap, alice, 52003, web, "Host: img01.taobaocdn.com\r\nUser-Agent: Messenger/6.5\r\n");
    Http(cap, alice, 52004, web, "Host: china.1688.com\r\nUser-Agent: trademanager/7.1\r\n");
    Http(cap, alice, 52005, web, "Host: 192.0.2.150\r\nUser-Agent: AlibabaMobile/3.2\r\n");
  });
}

// Crafted capture of the groupwise plug-in's golden test: a client/server
// session on 1677 and on another port, the notifications to the learnt UDP
// endpoint, web access named by its Server header and by a learnt cookie,
// and look-alikes that are refused.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

// BC EF, the length at 2, a byte, FE, the type word, then the request.
std::string Header(uint16_t type, const std::string& rest) {
  const uint16_t length = static_cast<uint16_t>(rest.size() + 8);
  return std::string("\xbc\xef", 2) + static_cast<char>(length & 0xFF) + static_cast<char>(length >> 8) +
         std::string("\x01\xfe", 2) + static_cast<char>(type & 0xFF) + static_cast<char>(type >> 8) + rest;
}
const std::string kNotification = std::string("\x04\x00\x00\x00\x10\x27\x00\x00", 8);

void Http(pb::Capture& cap, const pb::Endpoint& client, const pb::Endpoint& server, const std::string& request,
          const std::string& response_headers) {
  pb::TcpConversation(cap, client, server)
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\n" + response_headers + "Content-Length: 0\r\n\r\n"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "groupwise", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.80.0.5");
    const pb::Address poa = pb::Ip("10.80.1.7");
    const pb::Address web = pb::Ip("10.80.1.8");

    // The client/server session: the post office agent's 1677 becomes a
    // learnt UDP endpoint.
    pb::TcpConversation(cap, {client, 50501}, {poa, 1677})
        .Handshake()
        .ClientSends(pb::Text(Header(24, std::string(16, '\x02') + "GWCLIENT")))
        .ServerSends(pb::Text(std::string(40, '\x03')))
        .Close();
    cap.Advance(100000);
    pb::UdpExchange(cap, {client, 40001}, {poa, 1677}).ClientSends(pb::Text(kNotification));
    // Nine bytes are not a notification.
    pb::UdpExchange(cap, {client, 40002}, {poa, 1677}).ClientSends(pb::Text(kNotification + "x"));
    // On another port; type 28 is refused, and its server's port stays
    // unknown.
    pb::TcpConversation(cap, {client, 50502}, {poa, 1678})
        .Handshake()
        .ClientSends(pb::Text(Header(32, std::string(24, '\x02'))))
        .Close();
    pb::TcpConversation(cap, {client, 50503}, {poa, 1679})
        .Handshake()
        .ClientSends(pb::Text(Header(28, std::string(24, '\x02'))))
        .Close();
    cap.Advance(100000);
    pb::UdpExchange(cap, {client, 40003}, {poa, 1679}).ClientSends(pb::Text(kNotification));

    // Web access: the Server header; a Set-Cookie of NJSCN, after which a
    // request that sends it after another cookie is GRPWISE too.
    Http(cap, {client, 50504}, {web, 80}, "GET /gw/webacc HTTP/1.1\r\nHost: gw.example.org\r\n\r\n",
         "Server: Linux GroupWise 18.4.2\r\n");
    Http(cap, {client, 50505}, {web, 80}, "POST /gw/webacc HTTP/1.1\r\nHost: gw.example.org\r\n\r\n",
         "Set-Cookie: NJSCN=9f86d081884c7d65\r\n");
    cap.Advance(100000);
    Http(cap, {client, 50506}, {web, 80},
         "GET /gw/webacc?action=Item.Read HTTP/1.1\r\nHost: gw.example.org\r\nCookie: lang=en; NJSCN=9f86d081884c7d65\r\n\r\n",
         "");
    // Another value of that cookie after another cookie: not learnt.
    Http(cap, {client, 50507}, {web, 80},
         "GET /gw/webacc HTTP/1.1\r\nHost: gw.example.org\r\nCookie: lang=en; NJSCN=0000000000000000\r\n\r\n", "");
  });
}

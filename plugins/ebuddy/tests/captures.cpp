// Crafted capture of the ebuddy golden test: sessions on TCP 110 of the
// messenger and of the mobile service (the mechanism pair in the second
// packet), a POP3 session on 110; UDP flows of the service's sizes, one of
// one size repeated and one of another size; web requests and responses
// by Host, User-Agent and Server; TLS handshakes to both services.
#include <string>
#include <vector>

#include "pktbuild/tls_capture.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

void Http(pb::Capture& cap, const pb::Address& client, uint16_t port, const pb::Address& server,
          const std::string& headers, const std::string& response_headers = "") {
  pb::TcpConversation(cap, {client, port}, {server, 80})
      .Handshake()
      .ClientSends(pb::Text("GET / HTTP/1.1\r\n" + headers + "\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\n" + response_headers + "Content-Length: 2\r\n\r\nok"))
      .ClientAcks()
      .Close();
}

void Tls(pb::Capture& cap, const pb::Address& client, uint16_t port, const pb::Address& server, const char* name) {
  t::CaptureTlsHandshake(cap, {client, port}, {server, 443}, name);
}

void Datagrams(pb::Capture& cap, const pb::Address& client, uint16_t port, const pb::Address& server,
               const std::vector<size_t>& sizes) {
  pb::UdpExchange x(cap, {client, port}, {server, static_cast<uint16_t>(port + 1000)});
  for (size_t i = 0; i < sizes.size(); ++i) {
    const pb::Bytes d(sizes[i], static_cast<uint8_t>(0x30 + i));
    if (i % 2 == 0)
      x.ClientSends(d);
    else
      x.ServerSends(d);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "ebuddy", [](pb::Capture& cap) {
    const pb::Address alice = pb::Ip("10.24.0.2");
    const pb::Address server = pb::Ip("192.0.2.144");

    pb::TcpConversation(cap, {alice, 51000}, {server, 110})
        .Handshake()
        .ClientSends(pb::Text("e_version=7.2;e_client=android;e_user=alice;\r\n"))
        .ServerSends(pb::Text("e_result=ok;\r\n"))
        .Close();
    pb::TcpConversation(cap, {alice, 51001}, {server, 110})
        .Handshake()
        .ClientSends(pb::Text("e_version=2.0;e_user=alice;"))
        .ClientSends(pb::Text("e_mechanism=X-EBUDDY-PLATFORM;\r\n"))
        .ServerSends(pb::Text("e_result=ok;\r\n"))
        .Close();
    // Mail on the same port: the server speaks first.
    pb::TcpConversation(cap, {alice, 51002}, {pb::Ip("192.0.2.145"), 110})
        .Handshake()
        .ServerSends(pb::Text("+OK POP3 server ready\r\n"))
        .ClientSends(pb::Text("USER alice\r\n"))
        .ServerSends(pb::Text("+OK\r\n"))
        .Close();

    // UDP: the service's sizes; one size again and again; an 84-byte
    // datagram.
    Datagrams(cap, alice, 40000, server, {20, 36, 20, 36, 52, 68, 100, 228, 20, 36});
    Datagrams(cap, alice, 40001, server, std::vector<size_t>(10, 20));
    Datagrams(cap, alice, 40002, server, {84, 20, 36, 20, 36, 52, 68, 100, 228, 20});

    const pb::Address web = pb::Ip("192.0.2.150");
    Http(cap, alice, 52000, web, "Host: web.ebuddy.com\r\nUser-Agent: Mozilla/5.0\r\n");
    Http(cap, alice, 52001, web, "Host: www.xms.me\r\nUser-Agent: Mozilla/5.0\r\n");
    Http(cap, alice, 52002, web, "Host: 192.0.2.150\r\nUser-Agent: eBuddy XMS 1.2.0\r\n");
    Http(cap, alice, 52003, web, "Host: 192.0.2.150\r\nUser-Agent: Mozilla/5.0\r\n", "Server: eBuddy IM Server/2.1\r\n");
    Tls(cap, alice, 52004, web, "xms.ebuddy.com");
    Tls(cap, alice, 52005, web, "login.ebuddy.com");
  });
}

// Crafted captures of the pdbox golden test: the PD Box greeting,
// message headers (a control message and a peer transfer), handshake and
// datagram; the Clubbox greeting and banner; both services' web hosts, the
// client's User-Agent and a TLS name; then a DNS answer for the Clubbox
// server's name makes a later TCP connection to its first address, from
// another host (another worker) and on any port, CLUBBOX; the second
// address is not learnt.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/dns_wire.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/worker_filler.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.60.0.2");
const pb::Address kOtherClient = pb::Ip("10.60.0.99");
const pb::Address kServer = pb::Ip("203.0.113.100");
const pb::Address kResolver = pb::Ip("10.60.0.53");

std::string Hex(std::initializer_list<int> bytes, size_t pad_to = 0) {
  std::string s = dnswire::Bytes(bytes);
  if (s.size() < pad_to) s.append(pad_to - s.size(), '\x11');
  return s;
}

void Tcp(pb::Capture& cap, const pb::Address& client, uint16_t port, const pb::Address& server,
         uint16_t server_port, const std::string& request, const std::string& answer) {
  pb::TcpConversation c(cap, {client, port}, {server, server_port});
  c.Handshake().ClientSends(pb::Text(request));
  if (!answer.empty()) c.ServerSends(pb::Text(answer));
  c.Close();
}

std::string Header(int magic, int kind, size_t size, size_t header) {
  std::string h(size, '\0');
  h[0] = static_cast<char>(magic);
  h[2] = 0x07;
  h[3] = static_cast<char>(kind);
  h[13] = static_cast<char>(kind);
  h[14] = 0x07;
  h[15] = static_cast<char>(kind);
  h[8] = static_cast<char>(size - header);
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "pdbox", [](pb::Capture& cap) {
    using namespace dnswire;
    Tcp(cap, kClient, 50001, kServer, 9000, Hex({0x08, 0x48, 0x80}, 12), Hex({0x08, 0x48, 0x80}, 8));
    Tcp(cap, kClient, 50002, kServer, 9000, Hex({0x08, 0x48, 0x80}, 12), Hex({0, 0, 0, 0}, 8));  // no echo
    // A control message: 16 at 0, kind 4, byte 3 = byte 13, length 24.
    std::string control = Header(16, 0, 40, 16);
    control[2] = 4;
    control[3] = 0x21;
    control[13] = 0x21;
    Tcp(cap, kClient, 50003, kServer, 9001, control, "");
    Tcp(cap, kClient, 50004, kServer, 9001, Header(0, 3, 60, 20), "");
    Tcp(cap, kClient, 50005, kServer, 9002, Hex({2, 0, 0, 0, 0, 0, 0, 0, 1}), Hex({2, 0, 0, 0, 0, 0, 0, 0, 0x0C}));
    pb::UdpExchange(cap, {kClient, 7001}, {kServer, 7001}).ClientSends(pb::Text(Hex({0x66, 0x0B, 0x14, 0, 0, 0}, 16)));
    pb::UdpExchange(cap, {kClient, 7002}, {kServer, 7002})
        .ClientSends(pb::Text("hello"))
        .ServerSends(pb::Text(Hex({0x66, 0x0B, 0x14, 0, 0, 0}, 16)));
    // Clubbox: the server speaks first, the client answers.
    pb::TcpConversation(cap, {kClient, 50006}, {kServer, 9003})
        .Handshake()
        .ServerSends(pb::Text(Hex({0, 0, 1, 3}, 8)))
        .ClientSends(pb::Text(Hex({0, 0, 1, 3}, 8)))
        .Close();
    pb::TcpConversation(cap, {kClient, 50007}, {kServer, 9004})
        .Handshake()
        .ServerSends(pb::Text("()$SS_01_DAT and more"))
        .Close();
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    Tcp(cap, kClient, 50010, kServer, 80, "GET / HTTP/1.1\r\nHost: www.pdbox.co.kr\r\n\r\n", ok);
    Tcp(cap, kClient, 50011, kServer, 80, "GET /u HTTP/1.1\r\nHost: 203.0.113.100\r\nUser-Agent: zmagent\r\n\r\n", ok);
    Tcp(cap, kClient, 50012, kServer, 80, "GET / HTTP/1.1\r\nHost: clubbox.co.kr\r\n\r\n", ok);
    t::CaptureTlsHandshake(cap, {kClient, 50013}, {kServer, 443}, "www.pdbox.co.kr");

    // The server's name answers two addresses; the first is learnt.
    pb::UdpExchange(cap, {kClient, 53001}, {kResolver, 53})
        .ClientSends(pb::Text(QueryFor(0x4701, "www.clubbox.co.kr")))
        .ServerSends(pb::Text(ResponseFor(0x4701, "www.clubbox.co.kr",
                                          {Record(Pointer(12), kA, V4(198, 51, 100, 110)),
                                           Record(Pointer(12), kA, V4(198, 51, 100, 111))})));
    pb::FillWorkerQueue(cap, {kClient, 9101}, {kResolver, 9101});
    pb::FillWorkerQueue(cap, {kOtherClient, 9102}, {pb::Ip("198.51.100.110"), 9102}, 10);
    pb::FillWorkerQueue(cap, {kOtherClient, 9103}, {pb::Ip("198.51.100.111"), 9103}, 10);
    cap.Advance(1000000);
    Tcp(cap, kOtherClient, 50100, pb::Ip("198.51.100.110"), 4321, "opaque", "opaque");
    Tcp(cap, kOtherClient, 50101, pb::Ip("198.51.100.111"), 4321, "opaque", "opaque");
  });
}

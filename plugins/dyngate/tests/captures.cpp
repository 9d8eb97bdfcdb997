// Crafted captures of the dyngate plug-in's golden test: the tunnel's
// GET and POST, and a GET of the same script without the client's name.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/http_get.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "dyngate", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.67.0.2");
    const pb::Address server = pb::Ip("198.51.100.67");
    pb::HttpGet(cap, {client, 50700}, {server, 80}, "/din.aspx?s=00000000&id=0&client=DynGate&p=10000001",
                "Host: 198.51.100.67\r\nUser-Agent: DynGate\r\n");
    pb::TcpConversation(cap, {client, 50701}, {server, 80})
        .Handshake()
        .ClientSends(pb::Text("POST /dout.aspx?s=12345&client=DynGate&p=10000002 HTTP/1.1\r\nHost: 198.51.100.67\r\n"
                              "Content-Length: 4\r\n\r\nabcd"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();
    pb::HttpGet(cap, {client, 50702}, {server, 80}, "/din.aspx?s=00000000&id=0", "Host: 198.51.100.67\r\n");
  });
}

// Crafted captures of the netware plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "netware", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.6.0.2");
    const pb::Address server = pb::Ip("192.0.2.24");
    // NCP over TCP: a create-service-connection request and its reply.
    const std::string request = std::string("DmdT\0\0\0\x17\0\0\0\x01\0\0\0\0\x11\x11\0\xff\x01\xff\x04", 23);
    const std::string reply = std::string("tNcP\0\0\0\x10\x33\x33\x01\x01\0\0\0\0", 16);
    for (uint16_t port : {524, 396, 1366}) {
      pb::TcpConversation(cap, {client, static_cast<uint16_t>(41000 + port % 1000)}, {server, port})
          .Handshake()
          .ClientSends(pb::Text(request))
          .ServerSends(pb::Text(reply))
          .ClientAcks()
          .Close();
    }
    // The server answers without the reply signature; the client opens
    // without the request signature.
    pb::TcpConversation(cap, {client, 41100}, {server, 524})
        .Handshake()
        .ClientSends(pb::Text(request))
        .ServerSends(pb::Text("HTTP/1.0 400 Bad Request\r\n\r\n"))
        .Close();
    pb::TcpConversation(cap, {client, 41101}, {server, 524})
        .Handshake()
        .ClientSends(pb::Text(std::string("dmdt\0\0\0\x17", 8)))
        .ServerSends(pb::Text(reply))
        .Close();
  });
}

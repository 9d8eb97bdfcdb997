// Crafted captures of the flash plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  using namespace pktbuild;
  return WriteCaptureFile(argc, argv, "flash", [](Capture& cap) {
    const Address client = Ip("10.3.0.2");
    // A compressed SWF on a port of its own.
    TcpConversation(cap, {client, 44001}, {Ip("192.0.2.101"), 5000})
        .Handshake()
        .ServerSends(Text(std::string("CWS\x0a\x10\x00\x00\x00", 8) + "payload"))
        .ClientAcks()
        .Close();
    // The socket-policy request, and the same text elsewhere.
    TcpConversation(cap, {client, 44002}, {Ip("192.0.2.102"), 843})
        .Handshake()
        .ClientSends(Text(std::string("<policy-file-request/>\0", 23)))
        .ServerAcks()
        .Close();
    TcpConversation(cap, {client, 44003}, {Ip("192.0.2.103"), 8843})
        .Handshake()
        .ClientSends(Text(std::string("<policy-file-request/>\0", 23)))
        .ServerAcks()
        .Close();
    // An FLV download over HTTP.
    TcpConversation(cap, {client, 44004}, {Ip("192.0.2.104"), 80})
        .Handshake()
        .ClientSends(Text("GET /clip.flv HTTP/1.1\r\nHost: video.example\r\n\r\n"))
        .ServerSends(Text(std::string(
            "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\nFLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 52)))
        .ClientAcks()
        .Close();
  });
}

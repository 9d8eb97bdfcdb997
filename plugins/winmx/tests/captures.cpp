// Crafted captures of the winmx golden tests: a peer handshake, a file
// request after the greeting, a request to the network's web host, and a
// handshake that goes astray.
#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "winmx", [](pb::Capture& cap) {
    const pb::Address opener = pb::Ip("10.80.0.2");
    const pb::Address peer = pb::Ip("198.51.100.80");
    const pb::Address web = pb::Ip("192.0.2.80");
    pb::TcpConversation(cap, {opener, 49400}, {peer, 6699})
        .Handshake()
        .ServerSends(pb::Text("1"))
        .ClientSends(pb::Bytes(16, 0x11))
        .ServerSends(pb::Bytes(16, 0x22))
        .ClientSends(pb::Bytes(19, 0x33))
        .ServerSends(pb::Bytes(6, 0x44))
        .ClientSends(pb::Bytes(25, 0x55))
        .ServerSends(pb::Bytes(200, 0x66))
        .Close();
    pb::TcpConversation(cap, {opener, 49401}, {peer, 6699})
        .Handshake()
        .ServerSends(pb::Text("1"))
        .ClientSends(pb::Text("GET /shared/song.mp3 HTTP/1.0\r\n\r\n"))
        .Close();
    pb::TcpConversation(cap, {opener, 49402}, {web, 80})
        .Handshake()
        .ClientSends(pb::Text("GET /patch/ HTTP/1.1\r\nHost: www.winmx.com\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();
    // Not WinMX: the greeting, then a 17-byte packet.
    pb::TcpConversation(cap, {opener, 49403}, {peer, 7729})
        .Handshake()
        .ServerSends(pb::Text("1"))
        .ClientSends(pb::Bytes(17, 0x11))
        .Close();
  });
}

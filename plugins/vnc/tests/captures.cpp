// Crafted captures of the vnc plug-in's golden test: an RFB session's
// version lines, the Java viewer's download, and a near miss.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/http_get.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "vnc", [](pb::Capture& cap) {
    const pb::Address viewer = pb::Ip("10.61.0.2");
    const pb::Address server = pb::Ip("10.61.0.20");
    // The server's version line, the viewer's, the security types.
    pb::TcpConversation(cap, {viewer, 50100}, {server, 5900})
        .Handshake()
        .ServerSends(pb::Text("RFB 003.008\n"))
        .ClientSends(pb::Text("RFB 003.008\n"))
        .ServerSends(pb::Text(std::string("\x01\x02", 2)))
        .ClientSends(pb::Text(std::string("\x02", 1)))
        .Close();
    // The same on a port of its own choosing.
    pb::TcpConversation(cap, {viewer, 50101}, {server, 5999})
        .Handshake()
        .ServerSends(pb::Text("RFB 003.003\n"))
        .Close();
    pb::HttpGet(cap, {viewer, 50102}, {server, 5800}, "/vncviewer.jar", "Host: 10.61.0.20:5800\r\n");
    // Not VNC: a version line of another length.
    pb::TcpConversation(cap, {viewer, 50103}, {server, 5900})
        .Handshake()
        .ServerSends(pb::Text("RFB 3.8\n"))
        .Close();
  });
}

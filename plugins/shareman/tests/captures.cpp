// Crafted captures of the shareman golden test: the transport banner of a
// stream's first packet on the application's port and another, the
// control and transport banner records of a later packet, the banner from
// the answering side (not Shareman) and the client's User-Agent.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.90.0.2");
const pb::Address kServer = pb::Ip("203.0.113.140");
const std::string kTransport = "---Shareman Transport Protocol---";
const std::string kControl = "---Shareman Control Protocol---";
const std::string kZeros(3, '\0');

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "shareman", [](pb::Capture& cap) {
    pb::TcpConversation(cap, {kClient, 50001}, {kServer, 7777})
        .Handshake()
        .ClientSends(pb::Text("\x21" + kTransport))
        .Close();
    pb::TcpConversation(cap, {kClient, 50002}, {kServer, 23456})
        .Handshake()
        .ClientSends(pb::Text("\x21"))
        .ClientSends(pb::Text(std::string(51, 'c') + kZeros + kControl))
        .Close();
    pb::TcpConversation(cap, {kClient, 50003}, {kServer, 8000})
        .Handshake()
        .ClientSends(pb::Text("\x21"))
        .ClientSends(pb::Text(std::string(51, 't') + kZeros + kTransport))
        .Close();
    pb::TcpConversation(cap, {kClient, 50004}, {kServer, 7999})
        .Handshake()
        .ServerSends(pb::Text("\x21" + kTransport))
        .Close();
    pb::TcpConversation(cap, {kClient, 50010}, {kServer, 80})
        .Handshake()
        .ClientSends(pb::Text("GET /p HTTP/1.1\r\nHost: 203.0.113.140\r\nUser-Agent: Shareman\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();
  });
}

// Crafted capture of the shoutcast golden test: a radio stream answered
// with icy headers, and an HTTP download without them.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.6.0.2");
const pb::Address kServer = pb::Ip("198.51.100.8");

void Exchange(pb::Capture& cap, uint16_t client_port, const std::string& answer_headers) {
  pb::TcpConversation(cap, {kClient, client_port}, {kServer, 8000})
      .Handshake()
      .ClientSends(pb::Text("GET /stream HTTP/1.1\r\nHost: radio.example.net:8000\r\nIcy-MetaData: 1\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n" + answer_headers + "\r\n" +
                            std::string(400, '\xFF')))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "shoutcast", [](pb::Capture& cap) {
    Exchange(cap, 50001, "icy-name: Example Radio\r\nicy-genre: Jazz\r\nicy-br: 128\r\nicy-metaint: 16000\r\n");
    Exchange(cap, 50002, "Content-Length: 400\r\n");
  });
}

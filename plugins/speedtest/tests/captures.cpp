// Crafted captures of the speedtest golden tests: the TCP test protocol on
// a port of its own (and a greeting one byte too long), a download request
// named by its URL, and a result form whose body comes in two segments.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.123.0.2");
const pb::Address kServer = pb::Ip("192.0.2.123");

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "speedtest", [](pb::Capture& cap) {
    pb::TcpConversation(cap, {kClient, 40123}, {kServer, 8080})
        .Handshake()
        .ClientSends(pb::Text("HI\n"))
        .ServerSends(pb::Text("HELLO 2.7 (2.7.2) 2020-\n"))
        .ClientSends(pb::Text("PING 1700000000\n"))
        .Close();
    pb::TcpConversation(cap, {kClient, 40124}, {kServer, 8080})
        .Handshake()
        .ClientSends(pb::Text("HI\r\n"))
        .ServerSends(pb::Text("HELLO 2.7 (2.7.2) 2020-\n"))
        .Close();

    pb::TcpConversation(cap, {kClient, 40125}, {pb::Ip("192.0.2.124"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET /speedtest/random2000x2000.jpg HTTP/1.1\r\nHost: speed.example.net\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nJPEG"))
        .Close();

    const std::string body = "download=937&ping=12&upload=410&hash=x";
    pb::TcpConversation(cap, {kClient, 40126}, {pb::Ip("192.0.2.125"), 80})
        .Handshake()
        .ClientSends(pb::Text("POST /api/api.php HTTP/1.1\r\nHost: www.speedtest.net\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 21)))
        .ClientSends(pb::Text(body.substr(21)))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nresultid=42\n"))
        .Close();
  });
}

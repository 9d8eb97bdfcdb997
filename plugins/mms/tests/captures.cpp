// Crafted captures of the mms plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  using namespace pktbuild;
  return WriteCaptureFile(argc, argv, "mms", [](Capture& cap) {
    // m-send-req with a subject and a content type, then its body.
    const std::string message = std::string(
                                    "\x8c\x80\x96hi\x00\x84\x1f\x03"
                                    "abc",
                                    12) +
                                "message body";
    TcpConversation(cap, {Ip("10.5.0.2"), 46001}, {Ip("192.0.2.121"), 80})
        .Handshake()
        .ClientSends(
            Text("POST /mms HTTP/1.1\r\nHost: mmsc.example\r\nContent-Type: application/vnd.wap.mms-message\r\n"
                 "Content-Length: " +
                 std::to_string(message.size()) + "\r\n\r\n" + message))
        .ServerSends(Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .ClientAcks()
        .Close();
  });
}

// Crafted capture of the notes plug-in's golden test: a Notes client's
// first message on 1352 and on 1353, and first data that is not one whole
// message.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

std::string Message(const std::string& body) {
  const size_t n = body.size();
  return std::string(1, static_cast<char>(n & 0xFF)) + std::string(1, static_cast<char>(n >> 8)) + body;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "notes", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.50.0.5");
    const pb::Address domino = pb::Ip("198.51.100.52");
    const std::string hello = std::string("\x00\x00\x01\x00\x00\x00\x00\x00\x02\x00\x00\x00", 12) + "CN=mail1/O=Acme";

    pb::TcpConversation(cap, {client, 50201}, {domino, 1352})
        .Handshake()
        .ClientSends(pb::Text(Message(hello)))
        .ServerSends(pb::Text(Message(std::string(20, '\x01'))))
        .Close();
    pb::TcpConversation(cap, {client, 50202}, {domino, 1353})
        .Handshake()
        .ClientSends(pb::Text(Message(hello)))
        .Close();
    // The length in the other byte order; a length one past the data.
    const std::string swapped = Message(hello);
    pb::TcpConversation(cap, {client, 50203}, {domino, 1352})
        .Handshake()
        .ClientSends(pb::Text(std::string(1, swapped[1]) + std::string(1, swapped[0]) + hello))
        .Close();
    pb::TcpConversation(cap, {client, 50204}, {domino, 1352})
        .Handshake()
        .ClientSends(pb::Text(Message(hello + "x").substr(0, hello.size() + 2)))
        .Close();
  });
}

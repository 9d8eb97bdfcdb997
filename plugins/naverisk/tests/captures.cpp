// Crafted captures of the naverisk plug-in's golden test: a client
// session message, an agent's announcement, and a near miss.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

std::string Le32(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}

pb::Bytes Framed(const std::string& body) { return pb::Text(Le32(static_cast<uint32_t>(body.size())) + body); }

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "naverisk", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.64.0.2");
    const pb::Address server = pb::Ip("198.51.100.64");
    pb::TcpConversation(cap, {client, 50400}, {server, 8092})
        .Handshake()
        .ClientSends(Framed(Le32(2) + Le32(16) + "sessions"))
        .ServerSends(Framed(Le32(3) + Le32(16)))
        .Close();
    pb::TcpConversation(cap, {client, 50401}, {server, 9990})
        .Handshake()
        .ClientSends(Framed(Le32(1) + "AGENT" + "v=4;" + "{6F9619FF-8B86-D011-B42D-00C04FC964FF}" + ";os=10;site=7"))
        .Close();
    // A session message whose length is no multiple of eight.
    pb::TcpConversation(cap, {client, 50402}, {server, 8092})
        .Handshake()
        .ClientSends(Framed(Le32(2) + Le32(16) + "odd"))
        .Close();
  });
}

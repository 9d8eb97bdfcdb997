// Crafted captures of the tcx plug-in's golden test: the USB and media
// channels, the Flash channel, the sound channel's control exchange with
// the data flow learnt from it, and a near miss.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const std::string kWord1("\x01\x00\x00\x00", 4);

std::string Words(int run, size_t size, const std::string& at24 = "") {
  std::string m;
  for (int i = 0; i < run; ++i) m += kWord1;
  m.resize(size, '\x07');
  if (!at24.empty()) m.replace(24, at24.size(), at24);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "tcx", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.68.0.2");
    const pb::Address host = pb::Ip("10.68.0.50");
    pb::TcpConversation(cap, {client, 50800}, {host, 17185})
        .Handshake()
        .ClientSends(pb::Text(std::string("\x00\x11", 2) + std::string(13, '\x05') + "\xe3\xff"))
        .Close();
    pb::TcpConversation(cap, {client, 50801}, {host, 9427})
        .Handshake()
        .ServerSends(pb::Text(Words(2, 36)))
        .Close();
    pb::TcpConversation(cap, {client, 50802}, {host, 9427})
        .Handshake()
        .ServerSends(pb::Text(Words(4, 48, "\x80\x1a\x06")))
        .Close();
    pb::UdpExchange(cap, {client, 50803}, {host, 6901})
        .ClientSends(pb::Text("\x10\x20\x30\x40"))
        .ServerSends(pb::Text("\x10\x20\x30\x40"));
    cap.Advance(1000000);
    // The sound data from the learnt client endpoint.
    pb::UdpExchange(cap, {client, 50803}, {host, 6902}).ClientSends(pb::Text(std::string("\x14\x52\x00\x00", 4) + "pcm"));
    // A media message of the wrong length.
    pb::TcpConversation(cap, {client, 50804}, {host, 9427})
        .Handshake()
        .ServerSends(pb::Text(Words(2, 40)))
        .Close();
  });
}

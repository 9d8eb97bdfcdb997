// Crafted captures of the share golden test: a connection whose accepting
// side speaks first with the four expected sizes and a random last packet;
// the same sizes from the opener, and with a plain last packet (neither is
// Share); then a later connection to the learnt server endpoint, from
// another host (another worker), is named from its first packet.
#include <random>
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/worker_filler.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.100.0.2");
const pb::Address kOtherClient = pb::Ip("10.100.0.55");
const pb::Address kNode = pb::Ip("198.51.100.150");

std::string Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::string d(n, '\0');
  for (char& c : d) c = static_cast<char>(g() & 0xFF);
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "share", [](pb::Capture& cap) {
    pb::TcpConversation(cap, {kClient, 50001}, {pb::Ip("203.0.113.151"), 7000})
        .Handshake()
        .ServerSends(pb::Text(Random(156, 1)))
        .ClientSends(pb::Text(Random(2, 2)))
        .ServerSends(pb::Text(Random(887, 3)))
        .ClientSends(pb::Text("\x9C\x21"))
        .Close();
    pb::TcpConversation(cap, {kClient, 50002}, {pb::Ip("203.0.113.151"), 7001})
        .Handshake()
        .ClientSends(pb::Text(Random(156, 4)))
        .ServerSends(pb::Text(Random(2, 5)))
        .ClientSends(pb::Text(Random(887, 6)))
        .ServerSends(pb::Text("\x9C\x21"))
        .Close();
    pb::TcpConversation(cap, {kClient, 50003}, {pb::Ip("203.0.113.151"), 7002})
        .Handshake()
        .ServerSends(pb::Text(Random(156, 7)))
        .ClientSends(pb::Text(Random(2, 8)))
        .ServerSends(pb::Text(Random(887, 9)))
        .ClientSends(pb::Text("aa"))
        .Close();
    // Learnt: both endpoints of a Share connection.
    pb::TcpConversation(cap, {kClient, 50010}, {kNode, 7100})
        .Handshake()
        .ServerSends(pb::Text(Random(157, 10)))
        .ClientSends(pb::Text(Random(2, 11)))
        .ServerSends(pb::Text(Random(880, 12)))
        .ClientSends(pb::Text("\x9C\x21"))
        .Close();
    pb::FillWorkerQueue(cap, {kClient, 9001}, {kNode, 9001});
    pb::FillWorkerQueue(cap, {kOtherClient, 9002}, {kNode, 9002}, 10);
    cap.Advance(1000000);
    pb::TcpConversation(cap, {kOtherClient, 50100}, {kNode, 7100})
        .Handshake()
        .ClientSends(pb::Text("opaque"))
        .Close();
    pb::TcpConversation(cap, {kOtherClient, 50101}, {kNode, 7101})
        .Handshake()
        .ClientSends(pb::Text("opaque"))
        .Close();
  });
}

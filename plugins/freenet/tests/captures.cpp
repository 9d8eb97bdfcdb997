// Crafted captures of the freenet golden test: a flow on each road of the
// packet-size machine, one that misses in the third state and one that
// never enters; then the opener of an accepted flow is named on its next
// flow, to another host (another worker), from its first datagram.  The
// same sizes behind a repeated RTP header are Freenet too: only sizes and
// directions count.
#include <string>
#include <utility>
#include <vector>

#include "pktbuild/capture_main.h"
#include "pktbuild/worker_filler.h"

namespace {

namespace pb = pktbuild;

const pb::Address kNode = pb::Ip("10.30.0.2");
const pb::Address kOtherNode = pb::Ip("198.51.100.71");

// The datagrams in turn ({from the opener, size}).
void Flow(pb::Capture& cap, const pb::Endpoint& opener, const pb::Endpoint& other,
          const std::vector<std::pair<bool, size_t>>& sizes) {
  pb::UdpExchange u(cap, opener, other);
  char fill = 'A';
  for (const auto& [from_opener, n] : sizes) {
    const pb::Bytes d = pb::Text(std::string(n, fill++));
    if (from_opener)
      u.ClientSends(d);
    else
      u.ServerSends(d);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "freenet", [](pb::Capture& cap) {
    const pb::Address peer = pb::Ip("203.0.113.70");
    // The exchange road and the one-way road.
    Flow(cap, {kNode, 30001}, {peer, 40001},
         {{true, 250}, {false, 300}, {true, 1000}, {false, 1000}, {false, 700}, {true, 100}});
    Flow(cap, {kNode, 30002}, {peer, 40002}, {{true, 250}, {true, 450}, {true, 90}, {true, 100}, {true, 1500}});
    // A 250-byte packet from the opener in the third state is a miss; the
    // flow ends without a name.
    Flow(cap, {kNode, 30003}, {peer, 40003}, {{true, 250}, {false, 300}, {true, 250}, {true, 250}});
    // The one-way road's sizes behind an RTP header: named by its sizes.
    {
      pb::UdpExchange rtp(cap, {kNode, 30005}, {peer, 40005});
      uint8_t seq = 0;
      for (size_t n : {250, 450, 90, 100, 100})
        rtp.ClientSends(pb::Text(std::string("\x80\x60", 2) + std::string(n - 2, static_cast<char>(seq++))));
    }
    // Never entered: every packet outside 200..305.
    Flow(cap, {kNode, 30004}, {peer, 40004}, {{true, 199}, {false, 306}, {true, 1000}});

    // Accepted: both endpoints are learnt; the opener's next flow, to
    // another host, is named from its first datagram.
    Flow(cap, {kNode, 30010}, {peer, 40010}, {{true, 250}, {true, 450}, {true, 90}, {true, 100}, {true, 100}});
    pb::FillWorkerQueue(cap, {kNode, 9001}, {peer, 9001});
    pb::FillWorkerQueue(cap, {kNode, 9002}, {kOtherNode, 9002}, 10);
    cap.Advance(1000000);
    pb::UdpExchange(cap, {kNode, 30010}, {kOtherNode, 50000}).ClientSends(pb::Text("x"));
    pb::UdpExchange(cap, {kNode, 30011}, {kOtherNode, 50001}).ClientSends(pb::Text("x"));
  });
}

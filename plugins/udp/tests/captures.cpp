// Crafted captures of the udp plug-in's golden tests: argv[1] is the
// directory the .pcap files go to.
#include <string>

#include "pktbuild/capture.h"
#include "pktbuild/capture_main.h"
#include "pktbuild/dns_wire.h"
#include "pktbuild/packet.h"

using namespace pktbuild;

namespace {

// Two DNS exchanges between the same two sockets: the answer ends the first
// connection at once, so the second query opens a connection of its own.
void WriteEnding(Capture& cap) {
  const Endpoint client{Ip("10.6.0.2"), 50100};
  const Endpoint server{Ip("192.0.2.53"), 53};
  constexpr uint16_t kQueryId = 7;
  for (const char* name : {"one.example", "two.example"}) {
    const std::string answer = dnswire::Record(dnswire::Name(name), dnswire::kA, dnswire::V4(192, 0, 2, 9));
    cap.AddFrame(Ethernet(MacFor(server.ip), MacFor(client.ip), kEtherIpv4,
                          UdpPacket(client, server, Text(dnswire::QueryFor(kQueryId, name)))));
    cap.AddFrame(Ethernet(MacFor(client.ip), MacFor(server.ip), kEtherIpv4,
                          UdpPacket(server, client, Text(dnswire::ResponseFor(kQueryId, name, {answer})))));
  }
}

}  // namespace

int main(int argc, char** argv) { return WriteCaptureFile(argc, argv, "ending", WriteEnding); }

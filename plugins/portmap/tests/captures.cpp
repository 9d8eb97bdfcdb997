// Crafted captures of the portmap plug-in's golden tests: connections that
// no plug-in claims, named by their ports, and some that are not.
#include <string>

#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  using namespace pktbuild;
  return WriteCaptureFile(argc, argv, "ports", [](Capture& cap) {
    auto segment = [&](const Endpoint& from, const Endpoint& to, uint32_t seq, uint32_t ack, uint8_t flags,
                       const std::string& data) {
      TcpFields f;
      f.seq = seq;
      f.ack = ack;
      f.flags = flags;
      cap.AddIp(TcpPacket(from, to, f, Text(data)));
    };
    const Endpoint client{Ip("10.5.0.1"), 40000};
    // A SYN to 3306 that nobody answers: the port's name.
    segment(client, {Ip("192.0.2.30"), 3306}, 1000, 0, kSyn, "");
    // TCP 513 has a name, UDP 513 has none.
    segment({Ip("10.5.0.1"), 40001}, {Ip("192.0.2.31"), 513}, 2000, 0, kSyn, "");
    UdpExchange(cap, {Ip("10.5.0.1"), 40002}, {Ip("192.0.2.31"), 513}).ClientSends(Text("who"));
    // UDP 1645 has a name, TCP 1645 has none.
    UdpExchange(cap, {Ip("10.5.0.1"), 40003}, {Ip("192.0.2.32"), 1645}).ClientSends(Text("auth")).ServerSends(Text("ok"));
    segment({Ip("10.5.0.1"), 40004}, {Ip("192.0.2.32"), 1645}, 3000, 0, kSyn, "");
    // UDP between two named ports: the lower one names it.
    UdpExchange(cap, {Ip("10.5.0.1"), 3306}, {Ip("192.0.2.33"), 1645}).ClientSends(Text("x"));
    // Seen first at the SYN-ACK, from 3306 to a client port that is in the
    // table too: the server's port names it.
    segment({Ip("192.0.2.34"), 3306}, {Ip("10.5.0.2"), 1026}, 7000, 4001, kSyn | kAck, "");
    // Between ports the tables do not hold: no name.
    segment({Ip("10.5.0.1"), 40005}, {Ip("192.0.2.35"), 40006}, 5000, 0, kSyn, "");
    // A data segment of no known connection to 3306.
    segment({Ip("10.5.0.1"), 40007}, {Ip("192.0.2.36"), 3306}, 6000, 1, kAck | kPsh, "select 1");
    // HTTP on 8080, claimed by its plug-in: the plug-in's name, not the port's.
    TcpConversation(cap, {Ip("10.5.0.1"), 40008}, {Ip("192.0.2.37"), 8080})
        .Handshake()
        .ClientSends(Text("GET / HTTP/1.1\r\nHost: example.org\r\n\r\n"))
        .ServerSends(Text("HTTP/1.1 204 No Content\r\n\r\n"));
  });
}

// Crafted captures of the report's golden tests: argv[1] is the directory
// the .pcap files go to.
#include <string>

#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

using namespace pktbuild;

namespace {

const Bytes kRequest = Text("GET /index.html HTTP/1.1\r\nHost: router.example\r\n\r\n");
const Bytes kResponse = Text("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");

// One HTTP exchange with its handshake and close.
void HttpExchange(Capture& cap, const Endpoint& client, const Endpoint& server) {
  TcpConversation(cap, client, server).Handshake().ClientSends(kRequest).ServerSends(kResponse).Close();
}

// A router's serial link: a web exchange and a DNS query.
bool WritePppLink(const std::string& path, Capture::PppFraming framing) {
  Capture cap(kLinkPpp);
  cap.SetPppFraming(framing);
  HttpExchange(cap, {Ip("10.20.0.2"), 40100}, {Ip("192.0.2.80"), 80});
  UdpExchange(cap, {Ip("10.20.0.2"), 53001}, {Ip("192.0.2.53"), 53})
      .ClientSends(Bytes{0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'w', 'w', 'w', 0, 0, 1, 0, 1});
  // A link-control frame carries no IP: counted with the link type.
  cap.AddFrame(framing == Capture::kCiscoHdlc ? Bytes{0x8F, 0x00, 0x80, 0x35, 0, 0, 0, 1}
                                              : Bytes{0xFF, 0x03, 0xC0, 0x21, 0x09, 0x01, 0x00, 0x08});
  return cap.WritePcap(path);
}

// Requests and responses of two connections whose handshakes the capture
// missed, and a reset from a third.
bool WriteMidstream(const std::string& path) {
  Capture cap;
  TcpConversation a(cap, {Ip("127.0.0.1"), 41000}, {Ip("127.0.0.1"), 8080}, 7000, 90000);
  TcpConversation b(cap, {Ip("10.0.0.5"), 52000}, {Ip("10.0.0.9"), 80}, 3000, 60000);
  a.ClientSends(kRequest).ServerSends(kResponse);
  b.ClientSends(kRequest);
  a.ClientSends(kRequest).ServerSends(kResponse);
  b.ServerSends(kResponse);
  cap.AddIp(TcpPacket({Ip("10.0.0.5"), 52001}, {Ip("10.0.0.9"), 80}, {.seq = 5, .flags = kRst}, {}));
  return cap.WritePcap(path);
}

// The same exchange over the IPv6 loopback and between the IPv4 addresses
// with the same low 32 bits.
bool WriteLoopback6(const std::string& path) {
  Capture cap;
  HttpExchange(cap, {Ip("::1"), 41004}, {Ip("::1"), 80});
  HttpExchange(cap, {Ip("0.0.0.1"), 41004}, {Ip("0.0.0.1"), 80});
  cap.AddIp(IcmpEchoPacket(Ip("::1"), Ip("::1"), false, 7, 1, Text("ping")));
  cap.AddIp(IcmpEchoPacket(Ip("0.0.0.1"), Ip("0.0.0.1"), false, 7, 1, Text("ping")));
  return cap.WritePcap(path);
}

// Connections that end in another order than they begin (for --stream),
// and young connections that outlive their 30 s: a SYN never answered, one
// answered after 40 s (a new connection by then), a UDP query answered at
// once and one answered after 40 s.
bool WriteEndings(const std::string& path) {
  Capture cap;
  const Endpoint server{Ip("192.0.2.80"), 80};
  TcpConversation slow(cap, {Ip("10.0.0.1"), 40001}, server);
  slow.Handshake().ClientSends(kRequest);                         // t = 0 s
  cap.Advance(1000000);
  HttpExchange(cap, {Ip("10.0.0.2"), 40002}, server);            // 1 s: ends first
  UdpExchange(cap, {Ip("10.0.0.3"), 53003}, {Ip("192.0.2.53"), 53}).ClientSends(Text("one"));
  cap.Advance(1000000);
  cap.AddIp(TcpPacket({Ip("10.0.0.4"), 40004}, server, {.seq = 1, .flags = kSyn}, {}));  // 2 s: never answered
  cap.AddIp(TcpPacket({Ip("10.0.0.5"), 40005}, server, {.seq = 1, .flags = kSyn}, {}));
  UdpExchange late_udp(cap, {Ip("10.0.0.6"), 53006}, {Ip("192.0.2.53"), 53});
  late_udp.ClientSends(Text("query"));
  UdpExchange(cap, {Ip("10.0.0.7"), 53007}, {Ip("192.0.2.53"), 53}).ClientSends(Text("q")).ServerSends(Text("a"));
  cap.Advance(3000000);
  slow.ServerSends(kResponse).Close();                            // 5 s
  cap.Advance(40000000);
  cap.AddIp(TcpPacket(server, {Ip("10.0.0.5"), 40005}, {.seq = 7, .ack = 2, .flags = kSyn | kAck}, {}));  // 45 s
  late_udp.ServerSends(Text("answer"));
  return cap.WritePcap(path);
}

// A web exchange written with a snapshot length of 40 bytes that its
// records do not keep to (some tools write the header's value without
// cutting): each frame is read as far as it was captured.
bool WriteOverSnapshot(const std::string& path) {
  Capture cap;
  HttpExchange(cap, {Ip("10.0.0.2"), 40200}, {Ip("192.0.2.80"), 80});
  return WriteFile(path, PcapFile(cap.records(), cap.link_type(), 40));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = CaptureDirectory(argc, argv);
  if (dir.empty()) return 2;
  bool ok = WritePppLink(dir + "/ppp_hdlc.pcap", Capture::kHdlcLike);
  ok = WritePppLink(dir + "/ppp_cisco.pcap", Capture::kCiscoHdlc) && ok;
  ok = WriteMidstream(dir + "/midstream.pcap") && ok;
  ok = WriteLoopback6(dir + "/loopback6.pcap") && ok;
  ok = WriteEndings(dir + "/endings.pcap") && ok;
  ok = WriteOverSnapshot(dir + "/oversnapshot.pcap") && ok;
  return ok ? 0 : 1;
}

// Crafted captures of the report's golden tests: argv[1] is the directory
// the .pcap files go to.
#include <algorithm>
#include <string>
#include <vector>

#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

using namespace pktbuild;

namespace {

const Bytes kRequest = Text("GET /index.html HTTP/1.1\r\nHost: router.example\r\n\r\n");
const Bytes kResponse = Text("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
const Bytes kDnsQuery = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'w', 'w', 'w', 0, 0, 1, 0, 1};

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
      .ClientSends(kDnsQuery);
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
// and young connections: a SYN never answered, one answered after 40 s
// (still one connection: a half-open connection keeps the hour of
// "tcp.timeout"), a UDP query answered at once and one answered after 40 s
// (still one conversation: UDP keeps its 300 s lifetime from the first
// datagram).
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

// pcapng files (written under .pcap names: murb tells them by their
// content).  A router's capture of two links at once: a web exchange on
// its Ethernet side (snapshot length 65535), DNS on a raw-IP tunnel
// (snapshot length 128), and frames of two link types murb does not read.
bool WriteInterfaces(const std::string& path) {
  Capture ether(kLinkEthernet);
  HttpExchange(ether, {Ip("10.0.0.2"), 40300}, {Ip("192.0.2.80"), 80});
  Capture raw(kLinkRaw, Capture::kDefaultStart + 500);
  UdpExchange(raw, {Ip("10.9.0.2"), 53100}, {Ip("192.0.2.53"), 53}).ClientSends(kDnsQuery).ServerSends(kDnsQuery);
  Capture other(147, Capture::kDefaultStart + 2500), another(148, Capture::kDefaultStart + 3500);
  other.AddFrame(Bytes(24, 0x55));
  another.AddFrame(Bytes(30, 0x66));
  another.AddFrame(Bytes(31, 0x67));
  return WriteFile(path, PcapngFile({{kLinkEthernet, 65535, false, ether.records()},
                                     {kLinkRaw, 128, false, raw.records()},
                                     {147, 0, false, other.records()},
                                     {148, 0, false, another.records()}}));
}

// Whether a frame of an Ethernet capture was sent by `address` (IPv4).
bool SentBy(const Record& r, const Address& address) {
  constexpr size_t kSourceAt = 14 + 12;
  return r.data.size() >= kSourceAt + 4 && std::equal(address.bytes.begin(), address.bytes.begin() + 4,
                                                      r.data.begin() + kSourceAt);
}

// Two taps, one on each side of a link: what the client sends is stamped
// in nanoseconds, what the servers send in microseconds.  A web exchange
// and a DNS query answered at once are each one flow; so is a DNS query
// answered 40 s later (a UDP flow ends after 300 idle seconds).
bool WriteResolutions(const std::string& path) {
  const Address client = Ip("10.0.0.7");
  Capture cap;
  HttpExchange(cap, {client, 40400}, {Ip("192.0.2.80"), 80});
  UdpExchange(cap, {client, 53200}, {Ip("192.0.2.53"), 53}).ClientSends(kDnsQuery).ServerSends(kDnsQuery);
  UdpExchange late(cap, {client, 53201}, {Ip("192.0.2.53"), 53});
  late.ClientSends(kDnsQuery);
  cap.Advance(40000000);
  late.ServerSends(kDnsQuery);
  PcapngInterface from_client{kLinkEthernet, 65535, true, {}};
  PcapngInterface from_servers{kLinkEthernet, 65535, false, {}};
  for (const Record& r : cap.records()) (SentBy(r, client) ? from_client : from_servers).records.push_back(r);
  return WriteFile(path, PcapngFile({from_client, from_servers}));
}

// A web exchange and a DNS query whose file is damaged at its seventh
// packet block: `damage` rewrites the file at that block's offset.
template <typename Damage>
bool WriteDamaged(const std::string& path, Damage damage) {
  Capture cap;
  HttpExchange(cap, {Ip("10.0.0.2"), 40500}, {Ip("192.0.2.80"), 80});
  UdpExchange(cap, {Ip("10.0.0.2"), 53300}, {Ip("192.0.2.53"), 53}).ClientSends(kDnsQuery);
  Bytes file = cap.Pcapng();
  const std::vector<size_t> blocks = PcapngBlockOffsets(file);
  constexpr size_t kDamagedBlock = 2 + 6;  // after the section header and the interface
  if (blocks.size() <= kDamagedBlock) return false;
  damage(file, blocks[kDamagedBlock]);
  return WriteFile(path, file);
}

void PutLe32At(Bytes& file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The block claims 64 KiB more than the file has left.
bool WriteBlockPastTheEnd(const std::string& path) {
  return WriteDamaged(path, [](Bytes& file, size_t at) {
    PutLe32At(file, at + 4, static_cast<uint32_t>(file.size() - at + 65536));
  });
}

// The block's length is two bytes off a multiple of 4.
bool WriteUnalignedBlock(const std::string& path) {
  return WriteDamaged(path, [](Bytes& file, size_t at) {
    const uint32_t length = static_cast<uint32_t>(file[at + 4]) | static_cast<uint32_t>(file[at + 5]) << 8;
    PutLe32At(file, at + 4, length + 2);
  });
}

// The web exchange of WriteOverSnapshot in a pcapng whose interface says
// 40 bytes; and one whose two interfaces say 40 and 60.
bool WriteOverSnapshotNg(const std::string& path) {
  Capture cap;
  HttpExchange(cap, {Ip("10.0.0.2"), 40200}, {Ip("192.0.2.80"), 80});
  return WriteFile(path, PcapngFile(cap.records(), cap.link_type(), 40));
}

bool WriteSnapshots(const std::string& path) {
  Capture a, b(kLinkEthernet, Capture::kDefaultStart + 500);
  HttpExchange(a, {Ip("10.0.0.2"), 40600}, {Ip("192.0.2.80"), 80});
  HttpExchange(b, {Ip("10.0.0.3"), 40601}, {Ip("192.0.2.80"), 80});
  return WriteFile(path, PcapngFile({{kLinkEthernet, 40, false, a.records()}, {kLinkEthernet, 60, false, b.records()}}));
}

// Two taps merged one after the other, five hours apart: an IKE exchange
// on one and DNS on the other, the merged clock jumping back by five hours
// at each change of tap.
bool WriteClockBack(const std::string& path) {
  constexpr uint64_t kSecond = 1000000, kHours = 5 * 3600 * kSecond;
  const Bytes ike_init = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0, 0, 0, 0, 0, 0, 0,
                          0x01, 0x10, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 28};
  Bytes ike_reply = ike_init;
  std::fill(ike_reply.begin() + 8, ike_reply.begin() + 16, 0x99);
  Capture cap;
  const uint64_t start = cap.now();
  UdpExchange ike(cap, {Ip("10.1.0.2"), 500}, {Ip("198.51.100.7"), 500});
  UdpExchange dns(cap, {Ip("10.2.0.3"), 53001}, {Ip("192.0.2.53"), 53});
  for (uint64_t round = 0; round < 4; ++round) {
    cap.SetTime(start + round * 20 * kSecond);
    ike.ClientSends(ike_init).ServerSends(ike_reply);
    cap.SetTime(start + kHours + round * 20 * kSecond);
    dns.ClientSends(kDnsQuery);
  }
  return cap.WritePcap(path);
}

// Packets outside connections, classified one by one: an ICMP group whose
// last packet is cut short inside its header, one whose first is, and TCP
// segments of a connection whose handshake the capture missed, the last
// with a header cut short.
bool WriteGroupStacks(const std::string& path) {
  Capture cap;
  const Address host = Ip("10.3.0.2"), pinged = Ip("192.0.2.9"), other = Ip("192.0.2.10");
  const Bytes cut_icmp = IpPacket(host, other, 1, {8, 0});
  cap.AddIp(cut_icmp);
  for (uint16_t seq = 1; seq <= 3; ++seq) {
    cap.AddIp(IcmpEchoPacket(host, pinged, false, 9, seq, Text("ping")));
    cap.AddIp(IcmpEchoPacket(pinged, host, true, 9, seq, Text("ping")));
    cap.AddIp(IcmpEchoPacket(host, other, false, 10, seq, Text("ping")));
  }
  cap.AddIp(IpPacket(host, pinged, 1, {8, 0}));
  const Endpoint client{host, 52010}, server{Ip("192.0.2.80"), 80};
  for (uint32_t n = 0; n < 3; ++n) cap.AddIp(TcpPacket(client, server, {.seq = 100 + n, .flags = kAck}, {}));
  cap.AddIp(IpPacket(host, server.ip, 6, {0xcb, 0x2a, 0x00}));
  return cap.WritePcap(path);
}

// Attribute values as a connection delivers them: three equal requests
// and their equal answers, a request whose URL is longer than a value
// keeps, a video request with 127 repeated parameters before its video id,
// a request with 130 headers of one name, and 40 requests on one
// connection.
bool WriteValues(const std::string& path) {
  Capture cap;
  const Endpoint server{Ip("192.0.2.80"), 80};
  const Bytes ok = Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  auto get = [](const std::string& uri, const std::string& headers) {
    return Text("GET " + uri + " HTTP/1.1\r\nHost: www.youtube.com\r\n" + headers + "\r\n");
  };
  TcpConversation same(cap, {Ip("10.4.0.2"), 41001}, server);
  same.Handshake();
  for (int i = 0; i < 3; ++i) same.ClientSends(get("/watch?v=abc", "")).ServerSends(ok);
  same.Close();
  TcpConversation long_url(cap, {Ip("10.4.0.2"), 41002}, server);
  long_url.Handshake().ClientSends(get("/long?v=" + std::string(692, 'x'), "")).ServerSends(ok).Close();
  std::string params = "/watch?";
  for (int i = 0; i < 127; ++i) params += "fexp=1&";
  params += "video_id=vid127";
  TcpConversation repeated(cap, {Ip("10.4.0.2"), 41003}, server);
  repeated.Handshake().ClientSends(get(params, "")).ServerSends(ok).Close();
  std::string headers;
  for (int i = 1; i <= 130; ++i) headers += "X-A: " + std::to_string(i) + "\r\n";
  TcpConversation headed(cap, {Ip("10.4.0.2"), 41004}, server);
  headed.Handshake().ClientSends(get("/watch?video_id=vid130", headers)).ServerSends(ok).Close();
  TcpConversation forty(cap, {Ip("10.4.0.2"), 41005}, server);
  forty.Handshake();
  for (int i = 1; i <= 40; ++i) forty.ClientSends(get("/r" + std::to_string(i), "")).ServerSends(ok);
  forty.Close();
  return cap.WritePcap(path);
}

// More values of one name than a line keeps: 1,030 one-byte segments of
// one connection, each a value of its own.
bool WriteValuesBound(const std::string& path) {
  Capture cap;
  TcpConversation many(cap, {Ip("10.4.0.3"), 41010}, {Ip("192.0.2.81"), 7000});
  many.Handshake();
  for (int i = 0; i < 1030; ++i) many.ClientSends(Text(std::to_string(i % 10)));
  many.Close();
  return cap.WritePcap(path);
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
  ok = WriteInterfaces(dir + "/interfaces.pcap") && ok;
  ok = WriteResolutions(dir + "/resolutions.pcap") && ok;
  ok = WriteBlockPastTheEnd(dir + "/block_past_end.pcap") && ok;
  ok = WriteUnalignedBlock(dir + "/block_unaligned.pcap") && ok;
  ok = WriteOverSnapshotNg(dir + "/oversnapshot_ng.pcap") && ok;
  ok = WriteSnapshots(dir + "/snapshots.pcap") && ok;
  ok = WriteClockBack(dir + "/clockback.pcap") && ok;
  ok = WriteGroupStacks(dir + "/groupstacks.pcap") && ok;
  ok = WriteValues(dir + "/values.pcap") && ok;
  ok = WriteValuesBound(dir + "/values_bound.pcap") && ok;
  return ok ? 0 : 1;
}

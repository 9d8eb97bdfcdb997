// Crafted captures of the tcp plug-in's golden tests: argv[1] is the
// directory the .pcap files go to.
#include <string>

#include "pktbuild/capture.h"
#include "pktbuild/capture_main.h"
#include "pktbuild/packet.h"

using namespace pktbuild;

namespace {

// Later than this after the original, an old sequence number is a
// retransmission rather than a duplicate of the same burst.
constexpr uint64_t kRetransmissionGapUsec = 50000;

// One TCP connection written segment by segment, so that segments can be
// sent out of order and again.
class Segments {
 public:
  Segments(Capture& cap, const Endpoint& client, const Endpoint& server)
      : cap_(cap), client_(client), server_(server) {}

  void Client(uint8_t flags, uint32_t seq, uint32_t ack, const std::string& data = "") {
    cap_.AddFrame(Frame(client_, server_, flags, seq, ack, data));
  }
  void Server(uint8_t flags, uint32_t seq, uint32_t ack, const std::string& data = "") {
    cap_.AddFrame(Frame(server_, client_, flags, seq, ack, data));
  }

 private:
  static Bytes Frame(const Endpoint& from, const Endpoint& to, uint8_t flags, uint32_t seq, uint32_t ack,
                     const std::string& data) {
    TcpFields fields;
    fields.seq = seq;
    fields.ack = ack;
    fields.flags = flags;
    return Ethernet(MacFor(to.ip), MacFor(from.ip), kEtherIpv4, TcpPacket(from, to, fields, Text(data)));
  }

  Capture& cap_;
  Endpoint client_;
  Endpoint server_;
};

// A keep-alive HTTP connection: the first exchange classifies it; the
// second request arrives in two segments, the later one first, and its first
// segment is sent again after a pause.  The chain is done after the first
// exchange; the stream goes on reaching tcp.data and tcp.retx subscribers.
void WriteDelivery(Capture& cap) {
  Segments s(cap, {Ip("10.3.0.2"), 43001}, {Ip("192.0.2.30"), 80});
  const std::string first = "GET /a HTTP/1.1\r\nHost: www.example.com\r\n\r\n";
  const std::string first_answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  const std::string second_answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  const std::string second_head = "GET /b HTTP/1.1\r\n";
  const std::string second_tail = "Host: www.example.com\r\n\r\n";
  const uint32_t c0 = 1001;
  const uint32_t s0 = 50001;
  s.Client(kSyn, c0 - 1, 0);
  s.Server(kSyn | kAck, s0 - 1, c0);
  s.Client(kAck, c0, s0);
  s.Client(kPsh | kAck, c0, s0, first);
  const uint32_t c1 = c0 + static_cast<uint32_t>(first.size());
  s.Server(kPsh | kAck, s0, c1, first_answer);
  const uint32_t s1 = s0 + static_cast<uint32_t>(first_answer.size());
  const uint32_t c2 = c1 + static_cast<uint32_t>(second_head.size());
  s.Client(kPsh | kAck, c2, s1, second_tail);
  s.Client(kPsh | kAck, c1, s1, second_head);
  cap.Advance(kRetransmissionGapUsec);
  s.Client(kPsh | kAck, c1, s1, second_head);
  const uint32_t c3 = c2 + static_cast<uint32_t>(second_tail.size());
  s.Server(kPsh | kAck, s1, c3, second_answer);
  const uint32_t s2 = s1 + static_cast<uint32_t>(second_answer.size());
  s.Client(kFin | kAck, c3, s2);
  s.Server(kFin | kAck, s2, c3 + 1);
  s.Client(kAck, c3 + 1, s2 + 1);
}

constexpr uint64_t kSecondUsec = 1000000;

// Connections whose handshake takes long or never shows, each one
// connection however long it stays half-open (run with
// tcp.accept_nohandshake=1):
// - a SYN retried with growing gaps, the last after 32 s, then answered;
// - a handshake whose SYN-ACK comes 40 s after the SYN;
// - a connection picked up in the middle whose client and server exchange
//   one message a minute.
void WriteLifetimes(Capture& cap) {
  const std::string request = "GET / HTTP/1.1\r\nHost: www.example.com\r\n\r\n";
  const std::string answer = "HTTP/1.1 204 No Content\r\n\r\n";
  Segments retried(cap, {Ip("10.3.0.4"), 43010}, {Ip("192.0.2.31"), 80});
  for (uint64_t gap : {0, 1, 2, 4, 8, 16, 32}) {
    cap.Advance(gap * kSecondUsec);
    retried.Client(kSyn, 2000, 0);
  }
  retried.Server(kSyn | kAck, 60000, 2001);
  retried.Client(kAck, 2001, 60001);
  retried.Client(kPsh | kAck, 2001, 60001, request);
  retried.Server(kPsh | kAck, 60001, 2001 + static_cast<uint32_t>(request.size()), answer);

  Segments slow(cap, {Ip("10.3.0.5"), 43011}, {Ip("192.0.2.32"), 80});
  slow.Client(kSyn, 3000, 0);
  cap.Advance(40 * kSecondUsec);
  slow.Server(kSyn | kAck, 70000, 3001);
  slow.Client(kAck, 3001, 70001);
  slow.Client(kPsh | kAck, 3001, 70001, request);
  slow.Server(kPsh | kAck, 70001, 3001 + static_cast<uint32_t>(request.size()), answer);

  Segments picked_up(cap, {Ip("10.3.0.6"), 43012}, {Ip("192.0.2.33"), 7070});
  uint32_t c = 4000;
  uint32_t v = 80000;
  for (int i = 0; i < 4; ++i) {
    cap.Advance(60 * kSecondUsec);
    const std::string ping = "ping " + std::to_string(i);
    picked_up.Client(kPsh | kAck, c, v, ping);
    c += static_cast<uint32_t>(ping.size());
    const std::string pong = "pong " + std::to_string(i);
    picked_up.Server(kPsh | kAck, v, c, pong);
    v += static_cast<uint32_t>(pong.size());
  }
}

// The handshake of a conversation whose sides start at these numbers.
void Handshake(Segments& s, uint32_t client_initial, uint32_t server_initial) {
  s.Client(kSyn, client_initial, 0);
  s.Server(kSyn | kAck, server_initial, client_initial + 1);
  s.Client(kAck, client_initial + 1, server_initial + 1);
}

// Two conversations on one pair of ends, the first never closed in the
// capture (its FIN and RST lost, or a client that restarted): the second
// handshake, with a new initial sequence number, starts a new connection,
// whose request is read from its first byte.  Beside it, a connection whose
// SYN shows up again after its data (a late copy), answered by a second
// SYN-ACK with another number, stays one connection.
void WriteReuse(Capture& cap) {
  const std::string answer = "HTTP/1.1 204 No Content\r\n\r\n";
  const uint32_t answer_size = static_cast<uint32_t>(answer.size());
  Segments reused(cap, {Ip("10.3.0.7"), 43020}, {Ip("192.0.2.34"), 80});
  const std::string first = "GET /index.html?first=conversation HTTP/1.1\r\nHost: www.example.com\r\n\r\n";
  const uint32_t first_end = 5001 + static_cast<uint32_t>(first.size());
  Handshake(reused, 5000, 90000);
  reused.Client(kPsh | kAck, 5001, 90001, first);
  reused.Server(kPsh | kAck, 90001, first_end, answer);
  reused.Client(kAck, first_end, 90001 + answer_size);
  cap.Advance(5 * kSecondUsec);
  const std::string second = "GET /watch?v=reused HTTP/1.1\r\nHost: www.example.com\r\n\r\n";
  const uint32_t second_end = 700001 + static_cast<uint32_t>(second.size());
  const uint32_t answer_end = 3000001 + answer_size;
  Handshake(reused, 700000, 3000000);
  reused.Client(kPsh | kAck, 700001, 3000001, second);
  reused.Server(kPsh | kAck, 3000001, second_end, answer);
  reused.Client(kFin | kAck, second_end, answer_end);
  reused.Server(kFin | kAck, answer_end, second_end + 1);
  reused.Client(kAck, second_end + 1, answer_end + 1);

  Segments late_syn(cap, {Ip("10.3.0.8"), 43021}, {Ip("192.0.2.34"), 80});
  const std::string request = "GET /same HTTP/1.1\r\nHost: www.example.com\r\n\r\n";
  Handshake(late_syn, 6000, 95000);
  late_syn.Client(kPsh | kAck, 6001, 95001, request);
  late_syn.Client(kSyn, 6000, 0);
  late_syn.Server(kSyn | kAck, 120000, 6001);
  late_syn.Server(kPsh | kAck, 95001, 6001 + static_cast<uint32_t>(request.size()), answer);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = CaptureDirectory(argc, argv);
  if (dir.empty()) return 2;
  Capture delivery;
  WriteDelivery(delivery);
  Capture lifetimes;
  WriteLifetimes(lifetimes);
  Capture reuse;
  WriteReuse(reuse);
  return delivery.WritePcap(dir + "/delivery.pcap") && lifetimes.WritePcap(dir + "/lifetimes.pcap") &&
                 reuse.WritePcap(dir + "/reuse.pcap")
             ? 0
             : 1;
}

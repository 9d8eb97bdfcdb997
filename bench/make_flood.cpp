// Writes a flood capture with the packet builder:
//   make_flood syn COUNT RATE OUT.pcap   COUNT TCP SYNs to 10.0.0.1:80
//   make_flood udp COUNT RATE OUT.pcap   COUNT one-datagram UDP conversations
//   make_flood icmp COUNT RATE OUT.pcap  COUNT ICMP echo requests to 10.0.0.1
//   make_flood ack COUNT RATE OUT.pcap   COUNT bare ACKs to 10.0.0.1:80 (no
//                                        handshake: outside connections)
//   make_flood dns COUNT RATE OUT.pcap   COUNT DNS exchanges (query and
//                                        answer) with 10.0.0.53
//   make_flood quiet COUNT RATE OUT.pcap COUNT conversations that no plug-in
//                                        claims, every other one a UDP request
//                                        and answer, every other one a TCP
//                                        connection (handshake, a short
//                                        request and answer, FIN): what the
//                                        any-port recognisers cost when they
//                                        all let a connection go
// from random IPv4 sources and ports (a fixed seed: the same file each
// time), RATE packets (dns: exchanges; quiet: conversations) per second of
// capture time; RATE 0 stamps every record with the same time, a capture
// clock that stands still.  The
// file is written record by record, so a flood of any size takes little
// memory here.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pktbuild/dns_wire.h"

#include "pktbuild/packet.h"

namespace {

using namespace pktbuild;

// xorshift64*: random enough for addresses, and the same on every machine.
struct Random {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
  }
};

Address V4(uint32_t v) {
  Address a;
  for (int i = 0; i < 4; ++i) a.bytes[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  return a;
}

enum class Kind { kSyn, kUdp, kIcmp, kAck, kDns, kQuiet };

struct KindName {
  const char* name;
  Kind kind;
};
constexpr KindName kKinds[] = {
    {"syn", Kind::kSyn}, {"udp", Kind::kUdp}, {"icmp", Kind::kIcmp}, {"ack", Kind::kAck}, {"dns", Kind::kDns},
    {"quiet", Kind::kQuiet},
};

bool KindOf(const char* name, Kind& kind) {
  for (const KindName& k : kKinds) {
    if (std::strcmp(k.name, name) != 0) continue;
    kind = k.kind;
    return true;
  }
  return false;
}

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Payload that no recogniser takes for its own: a constant filler byte
// whose high bit and low bits match no frame type, no opcode and no
// length prefix of the any-port recognisers.
Bytes Filler(size_t n) { return Bytes(n, 0x5A); }

void PutLe32(std::FILE* f, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

void PutRecord(std::FILE* f, uint64_t usec, const Bytes& frame) {
  PutLe32(f, static_cast<uint32_t>(usec / 1000000));
  PutLe32(f, static_cast<uint32_t>(usec % 1000000));
  PutLe32(f, static_cast<uint32_t>(frame.size()));
  PutLe32(f, static_cast<uint32_t>(frame.size()));
  std::fwrite(frame.data(), 1, frame.size(), f);
}

}  // namespace

int main(int argc, char** argv) {
  Kind kind = Kind::kSyn;
  if (argc != 5 || !KindOf(argv[1], kind)) {
    std::fprintf(stderr, "usage: make_flood syn|udp|icmp|ack|dns|quiet COUNT RATE OUT.pcap\n");
    return 2;
  }
  const uint64_t count = std::strtoull(argv[2], nullptr, 10);
  const uint64_t rate = std::strtoull(argv[3], nullptr, 10);
  if (count == 0) return 2;
  std::FILE* f = std::fopen(argv[4], "wb");
  if (!f) {
    std::perror(argv[4]);
    return 1;
  }
  // Classic pcap, microseconds, Ethernet.
  PutLe32(f, 0xA1B2C3D4);
  PutLe32(f, 0x00040002);
  PutLe32(f, 0);
  PutLe32(f, 0);
  PutLe32(f, 262144);
  PutLe32(f, 1);
  Random random;
  const Address server = V4(0x0A000001);
  const Address resolver = V4(0x0A000035);
  const uint64_t start = 1700000000000000ull;
  // The time of a record written at `usec`: the start itself when the clock stands still.
  const auto at = [&](uint64_t usec) { return rate == 0 ? start : usec; };
  for (uint64_t i = 0; i < count; ++i) {
    // Sources outside 10/8, so no source is the server.
    const Endpoint from{V4(0x0B000000u + random.Next() % 0xD0000000u), static_cast<uint16_t>(1024 + random.Next() % 64000)};
    const uint64_t usec = rate == 0 ? start : start + i * 1000000 / rate;
    Bytes ip;
    switch (kind) {
      case Kind::kSyn:
      case Kind::kAck: {
        TcpFields fields;
        fields.seq = random.Next();
        if (kind == Kind::kSyn) {
          fields.flags = kSyn;
          fields.options = TcpMss(1460);
        } else {
          fields.ack = random.Next();
          fields.flags = kAck;
        }
        ip = TcpPacket(from, {server, 80}, fields, {});
        break;
      }
      case Kind::kUdp: {
        const Endpoint to{server, static_cast<uint16_t>(1024 + random.Next() % 64000)};
        ip = UdpPacket(from, to, Bytes(16, 0x5A));
        break;
      }
      case Kind::kIcmp:
        ip = IcmpEchoPacket(from.ip, server, false, static_cast<uint16_t>(random.Next()), 1, Bytes(32, 0x61));
        break;
      case Kind::kDns: {
        // A distinct name per exchange, under the name reserved for examples.
        const uint16_t id = static_cast<uint16_t>(random.Next());
        const std::string name = "host" + std::to_string(i) + ".example.com";
        const Endpoint to{resolver, 53};
        const Bytes query = UdpPacket(from, to, FromText(dnswire::QueryFor(id, name)));
        PutRecord(f, usec, Ethernet(MacFor(resolver), MacFor(from.ip), kEtherIpv4, query));
        const std::string answer =
            dnswire::Record(dnswire::Pointer(12), dnswire::kA, dnswire::V4(93, 184, 215, 14));
        ip = UdpPacket(to, from, FromText(dnswire::ResponseFor(id, name, {answer})));
        PutRecord(f, at(usec + 500), Ethernet(MacFor(from.ip), MacFor(resolver), kEtherIpv4, ip));
        continue;
      }
      case Kind::kQuiet: {
        const Endpoint to{server, static_cast<uint16_t>(1024 + random.Next() % 64000)};
        const auto to_server = [&](uint64_t when, const Bytes& packet) {
          PutRecord(f, at(when), Ethernet(MacFor(server), MacFor(from.ip), kEtherIpv4, packet));
        };
        const auto to_client = [&](uint64_t when, const Bytes& packet) {
          PutRecord(f, at(when), Ethernet(MacFor(from.ip), MacFor(server), kEtherIpv4, packet));
        };
        if (i % 2 == 0) {
          to_server(usec, UdpPacket(from, to, Filler(48)));
          to_client(usec + 300, UdpPacket(to, from, Filler(32)));
          continue;
        }
        const uint32_t c = random.Next(), s = random.Next();
        const auto segment = [](uint32_t seq, uint32_t ack, uint8_t flags) {
          TcpFields fields;
          fields.seq = seq;
          fields.ack = ack;
          fields.flags = flags;
          if (flags == kSyn) fields.options = TcpMss(1460);
          return fields;
        };
        to_server(usec, TcpPacket(from, to, segment(c, 0, kSyn), {}));
        to_client(usec + 100, TcpPacket(to, from, segment(s, c + 1, kSyn | kAck), {}));
        to_server(usec + 200, TcpPacket(from, to, segment(c + 1, s + 1, kAck), {}));
        to_server(usec + 300, TcpPacket(from, to, segment(c + 1, s + 1, kPsh | kAck), Filler(40)));
        to_client(usec + 400, TcpPacket(to, from, segment(s + 1, c + 41, kPsh | kAck), Filler(24)));
        to_server(usec + 500, TcpPacket(from, to, segment(c + 41, s + 25, kFin | kAck), {}));
        to_client(usec + 600, TcpPacket(to, from, segment(s + 25, c + 42, kFin | kAck), {}));
        to_server(usec + 700, TcpPacket(from, to, segment(c + 42, s + 26, kAck), {}));
        continue;
      }
    }
    PutRecord(f, usec, Ethernet(MacFor(server), MacFor(from.ip), kEtherIpv4, ip));
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

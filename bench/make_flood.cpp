// Writes a flood capture with the packet builder:
//   make_flood syn COUNT RATE OUT.pcap   COUNT TCP SYNs to 10.0.0.1:80
//   make_flood udp COUNT RATE OUT.pcap   COUNT one-datagram UDP conversations
// from random IPv4 sources and ports (a fixed seed: the same file each
// time), RATE packets per second of capture time.  The file is written
// record by record, so a flood of any size takes little memory here.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

void PutLe32(std::FILE* f, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[1], "syn") != 0 && std::strcmp(argv[1], "udp") != 0)) {
    std::fprintf(stderr, "usage: make_flood syn|udp COUNT RATE OUT.pcap\n");
    return 2;
  }
  const bool syn = std::strcmp(argv[1], "syn") == 0;
  const uint64_t count = std::strtoull(argv[2], nullptr, 10);
  const uint64_t rate = std::strtoull(argv[3], nullptr, 10);
  if (count == 0 || rate == 0) return 2;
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
  const uint64_t start = 1700000000000000ull;
  for (uint64_t i = 0; i < count; ++i) {
    // Sources outside 10/8, so no source is the server.
    const Endpoint from{V4(0x0B000000u + random.Next() % 0xD0000000u), static_cast<uint16_t>(1024 + random.Next() % 64000)};
    Bytes ip;
    if (syn) {
      TcpFields fields;
      fields.seq = random.Next();
      fields.flags = kSyn;
      fields.options = TcpMss(1460);
      ip = TcpPacket(from, {server, 80}, fields, {});
    } else {
      const Endpoint to{server, static_cast<uint16_t>(1024 + random.Next() % 64000)};
      ip = UdpPacket(from, to, Bytes(16, 0x5A));
    }
    const Bytes frame = Ethernet(MacFor(server), MacFor(from.ip), kEtherIpv4, ip);
    const uint64_t usec = start + i * 1000000 / rate;
    PutLe32(f, static_cast<uint32_t>(usec / 1000000));
    PutLe32(f, static_cast<uint32_t>(usec % 1000000));
    PutLe32(f, static_cast<uint32_t>(frame.size()));
    PutLe32(f, static_cast<uint32_t>(frame.size()));
    std::fwrite(frame.data(), 1, frame.size(), f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

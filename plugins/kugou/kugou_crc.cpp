// The two checksums of the client datagrams.
#include "kugou_inspector.h"

#include "zorv/flow_buffer.h"

namespace zorv::kugou {

namespace {

struct Tables {
  uint16_t t16[256];
  uint32_t t32[256];
};

// The lookup tables of the reflected polynomials 0x8408 (CCITT) and
// 0xEDB88320 (IEEE 802.3).
constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c16 = i;
    uint32_t c32 = i;
    for (int k = 0; k < 8; ++k) {
      c16 = (c16 & 1) ? (c16 >> 1) ^ 0x8408u : c16 >> 1;
      c32 = (c32 & 1) ? (c32 >> 1) ^ 0xEDB88320u : c32 >> 1;
    }
    t.t16[i] = static_cast<uint16_t>(c16);
    t.t32[i] = c32;
  }
  return t;
}

constexpr Tables kTables = MakeTables();

// The descrambling stream of kind 'e' datagrams, indexed by the check word
// plus the byte's place, modulo 1024.  The service's own stream is not
// public; an all-zero stream leaves the bytes as sent, so the check is the
// plain CRC-32 of the payload.
constexpr uint8_t kDescramble[1024] = {};

}  // namespace

uint16_t KugouCrc16(const FlowBuffer& b, uint64_t position, uint64_t count) {
  uint16_t crc = 0xFFFF;
  for (uint64_t i = 0; i < count; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kTables.t16[(crc ^ b.At(position + i)) & 0xFF]);
  return crc;
}

uint32_t KugouCrc32(const FlowBuffer& b, uint64_t position, uint64_t count) {
  const uint32_t key = b.GetUInt32LE(position + 1);
  uint32_t crc = 0xFFFFFFFFu;
  for (uint64_t n = 0; 5 + n < count; ++n) {
    const uint8_t d = b.At(position + 5 + n);
    const uint8_t s = kDescramble[(key + n) % 1024];
    crc = kTables.t32[(crc ^ d ^ s) & 0xFF] ^ (crc >> 8);
  }
  return crc;
}

}  // namespace zorv::kugou

#include "winny_handshake.h"

#include "zorv/flow_buffer.h"
#include "zorv/murb_c.h"

namespace zorv::winny {
namespace {

constexpr uint64_t kKeyAt = 2;
constexpr uint32_t kKeyLength = 4;
constexpr uint64_t kSealedAt = 6;
constexpr uint32_t kSealedLength = 5;
constexpr uint8_t kOpened[kSealedLength] = {0x01, 0x00, 0x00, 0x00, 0x61};
constexpr uint32_t kMaxRc4Key = 256;

}  // namespace

void Rc4(const uint8_t* key, uint32_t key_length, uint8_t* data, uint32_t n) {
  if (!key || key_length == 0 || key_length > kMaxRc4Key || (n && !data)) return;
  uint8_t s[256];
  for (uint32_t i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + s[i] + key[i % key_length]);
    const uint8_t t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
  uint8_t x = 0;
  uint8_t y = 0;
  for (uint32_t k = 0; k < n; ++k) {
    x = static_cast<uint8_t>(x + 1);
    y = static_cast<uint8_t>(y + s[x]);
    const uint8_t t = s[x];
    s[x] = s[y];
    s[y] = t;
    data[k] ^= s[static_cast<uint8_t>(s[x] + s[y])];
  }
}

bool IsHandshake(const FlowBuffer& b, uint64_t from, uint64_t available) {
  if (available != kHandshakeLength) return false;
  uint8_t key[kKeyLength];
  uint8_t sealed[kSealedLength];
  if (!b.Copy(key, from + kKeyAt, kKeyLength) || !b.Copy(sealed, from + kSealedAt, kSealedLength)) return false;
  Rc4(key, kKeyLength, sealed, kSealedLength);
  return murb_memcmp(sealed, kOpened, kSealedLength) == 0;
}

}  // namespace zorv::winny

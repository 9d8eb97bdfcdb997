// Base64 decoding: one pass that validates, and writes when given a target.
#include "zorv/base64.h"

#include <array>

#include "zorv/runtime.h"

namespace zorv {
namespace {

constexpr int8_t kSkip = -2;
constexpr int8_t kBad = -1;

constexpr std::array<int8_t, 256> MakeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = kBad;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  t[' '] = t['\t'] = t['\r'] = t['\n'] = kSkip;
  return t;
}
constexpr std::array<int8_t, 256> kTable = MakeTable();

// Walks the input; writes to out[0, capacity) when `out` is not null.
// False for invalid input or too small a target.
bool Run(const uint8_t* p, uint64_t n, uint8_t* out, uint64_t capacity, uint64_t& count) {
  count = 0;
  uint32_t acc = 0;
  int group = 0;  // characters of the current group of four
  int pads = 0;
  auto emit = [&](uint8_t byte) {
    if (out) {
      if (count >= capacity) return false;
      out[count] = byte;
    }
    ++count;
    return true;
  };
  for (uint64_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (c == '=') {
      if (group < 2 || group + ++pads > 4) return false;
      continue;
    }
    int8_t v = kTable[c];
    if (v == kSkip) continue;
    if (v == kBad || pads) return false;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++group == 4) {
      if (!emit(static_cast<uint8_t>(acc >> 16)) || !emit(static_cast<uint8_t>(acc >> 8)) ||
          !emit(static_cast<uint8_t>(acc)))
        return false;
      group = 0;
      acc = 0;
    }
  }
  if (pads && group + pads != 4) return false;
  switch (group) {
    case 0:
      return true;
    case 2:
      return emit(static_cast<uint8_t>(acc >> 4));
    case 3:
      return emit(static_cast<uint8_t>(acc >> 10)) && emit(static_cast<uint8_t>(acc >> 2));
    default:
      return false;
  }
}

}  // namespace

uint64_t Base64Decoder::GetDecodedLen() const {
  uint64_t count = 0;
  return Run(data_, length_, nullptr, 0, count) ? count : 0;
}

bool Base64Decoder::Decode(uint8_t* out, uint64_t capacity, uint64_t* written) const {
  uint64_t count = 0;
  bool ok = (out || capacity == 0) && Run(data_, length_, out, capacity, count);
  // A null target of capacity 0 only validates: fine when nothing decodes.
  if (ok && !out && count) ok = false;
  if (written) *written = ok ? count : 0;
  return ok;
}

bool Base64Decoder::Decode(lyx::buffer<char>& out) const {
  out.clear();
  uint64_t count = 0;
  if (!Run(data_, length_, nullptr, 0, count)) return false;
  if (count == 0) return true;
  if (!out.resize(count)) {
    ThrowError(kErrorNoMemory);
    return false;
  }
  uint64_t written = 0;
  Run(data_, length_, reinterpret_cast<uint8_t*>(out.data()), count, written);
  return true;
}

}  // namespace zorv

// The payload and name tests: the 8-byte media handshake and the shape of
// a sharing server's first label.
#include "webex_inspector.h"

namespace zorv::webex {

namespace {

constexpr uint64_t kHandshakeSize = 8;

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `label` matches `shape`, where 'a' stands for a lower-case letter and
// '9' for a digit.
bool HasShape(const char* label, const char* shape, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    const bool ok = shape[i] == 'a' ? IsLower(label[i]) : IsDigit(label[i]);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

MediaVerdict JudgeMediaHandshake(const PacketView& p) {
  if (p.size != kHandshakeSize || p.At(kHandshakeSize - 1) != 0x01) return MediaVerdict::Refuse;
  if (p.direction == 0)
    return p.mine <= 2 && p.Equals(0, "\x01\x00", 2) ? MediaVerdict::Wait : MediaVerdict::Refuse;
  return p.theirs != 0 && p.Equals(0, "\x02\x00", 2) ? MediaVerdict::Media : MediaVerdict::Refuse;
}

bool IsShareServerName(const char* name, uint64_t length) {
  if (!name) return false;
  uint64_t label = 0;
  while (label < length && name[label] != '.') ++label;
  if (label == length) return false;  // no '.'
  if (label == 9) return HasShape(name, "aaaaa9999", 9);
  if (label == 11) return HasShape(name, "aa9aaaa9999", 11);
  return false;
}

}  // namespace zorv::webex

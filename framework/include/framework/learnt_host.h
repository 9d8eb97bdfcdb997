// Host names read from packet content (a page's list of links, an answer
// naming a server) before they become exact Host rules of a key and value
// store.  A pattern character or a blank would turn the text into a rule
// that names far more than the one host, so only plain host-name text is
// learnt: letters, digits, '-' and '.', not starting or ending with a dot,
// or a unicast address literal.
#pragma once

#include <cstdint>

#include "framework/learnt_address.h"

namespace zorv {

// The longest host name DNS can carry.
inline constexpr uint64_t kMaxLearntHostName = 253;

inline bool IsLearnableHostName(const char* text, uint64_t length) {
  if (!text || length == 0 || length > kMaxLearntHostName) return false;
  bool letter = false;
  for (uint64_t i = 0; i < length; ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!digit && !alpha && c != '.' && c != '-') return false;
    letter = letter || alpha || c == '-';
  }
  if (text[0] == '.' || text[length - 1] == '.') return false;
  // Digits and dots only: an IPv4 literal of one unicast address.
  return letter || IsLearnableAddressText(text, length);
}

// The text of a replicated host payload: NUL-terminated inside its size
// and a learnable host name; its length, or 0.
inline uint64_t ReadLearntHostName(const void* payload, uint32_t size) {
  if (!payload || size < 2) return 0;
  const char* text = static_cast<const char*>(payload);
  uint64_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  if (length == size || !IsLearnableHostName(text, length)) return 0;
  return length;
}

}  // namespace zorv

// Host names read from packet content (a page's list of links, an answer
// naming a server) before they become exact Host rules of a key and value
// store.  The stores read '*' as any run of characters, so a text holding
// one would become a rule that names far more than the one host: such a
// text is never learnt.  Every other text is learnt as it stands, as an
// exact rule that names just that text.
#pragma once

#include <cstdint>

namespace zorv {

inline bool IsLearnableHostName(const char* text, uint64_t length) {
  if (!text || length == 0) return false;
  for (uint64_t i = 0; i < length; ++i)
    if (text[i] == '*' || text[i] == '\0') return false;
  return true;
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

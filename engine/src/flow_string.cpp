// The engine's flow-string operations.
#include "zorv/flow_string.h"

namespace zorv {

lyx::string FlowString::UrlEncode() const {
  static const char kHex[] = "0123456789ABCDEF";
  if (!Buffered()) return lyx::string();
  lyx::string out;
  if (!out.reserve(length)) return lyx::string();
  uint64_t pos = start;
  uint64_t left = length;
  while (left > 0) {
    const uint8_t* p;
    uint64_t n;
    if (!buffer->GetSpan(pos, &p, &n)) return lyx::string();
    if (n > left) n = left;
    for (uint64_t i = 0; i < n; ++i) {
      uint8_t c = p[i];
      bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '_' || c == '.' || c == '~';
      bool ok;
      if (plain) {
        ok = out.push_back(static_cast<char>(c));
      } else {
        char esc[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
        ok = out.append(esc, 3);
      }
      if (!ok) return lyx::string();
    }
    pos += n;
    left -= n;
  }
  return out;
}

}  // namespace zorv

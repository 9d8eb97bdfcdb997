#include "yahoo_ymsg.h"

#include "zorv/flow_buffer.h"
#include "framework/web/start_line.h"

namespace zorv {

namespace {

constexpr const char kXmlStart[] = "<Ymsg ";
constexpr uint64_t kXmlStartSize = sizeof kXmlStart - 1;
constexpr const char kXmlEnd[] = "</Ymsg>";
constexpr uint64_t kXmlEndSize = sizeof kXmlEnd - 1;
constexpr uint64_t kXmlWindow = 32;

bool IsWhite(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

uint64_t SkipWhite(const FlowBuffer& b, uint64_t pos, uint64_t end) {
  while (pos < end && IsWhite(b.At(pos))) ++pos;
  return pos;
}

// Finds `first` `second` in [from, end); end when absent.
uint64_t FindSeparator(const FlowBuffer& b, uint64_t from, uint64_t end, uint8_t first, uint8_t second) {
  const uint8_t sep[2] = {first, second};
  const uint64_t hit = b.Find(from, sep, 2, end);
  return hit < end && end - hit >= 2 ? hit : end;
}

// [from, to) is one or more decimal digits and nothing else, with a value
// of at most `max`.
template <typename T>
bool ReadDecimal(const FlowBuffer& b, uint64_t from, uint64_t to, T max, T* out) {
  if (from >= to) return false;
  for (uint64_t i = from; i < to; ++i)
    if (b.At(i) < '0' || b.At(i) > '9') return false;
  uint32_t v = 0;
  if (!ParseFlowUInt32(b, 10, from, to, &v, max)) return false;
  *out = static_cast<T>(v);
  return true;
}

// The attribute name [from, to) begins with `name` ("CommandX" is a
// Command).
bool NameIs(const FlowBuffer& b, uint64_t from, uint64_t to, const char* name) {
  uint64_t n = 0;
  while (name[n]) ++n;
  return to - from >= n && b.Compare(from, name, n) == 0;
}

// Stores the attribute's decimal value into its field; false for a name
// that is none of the five.
bool StoreAttribute(const FlowBuffer& b, uint64_t name, uint64_t name_end, uint64_t value, uint64_t value_end,
                    YmsgHeader* h) {
  uint16_t v16 = 0;
  uint32_t v32 = 0;
  if (NameIs(b, name, name_end, "Command")) {
    if (ReadDecimal<uint16_t>(b, value, value_end, 0xFFFF, &v16)) h->service = v16;
  } else if (NameIs(b, name, name_end, "Status")) {
    if (ReadDecimal<uint32_t>(b, value, value_end, 0xFFFFFFFFu, &v32)) h->status = v32;
  } else if (NameIs(b, name, name_end, "Version")) {
    if (ReadDecimal<uint16_t>(b, value, value_end, 0xFFFF, &v16)) h->version = v16;
  } else if (NameIs(b, name, name_end, "VendorId")) {
    if (ReadDecimal<uint16_t>(b, value, value_end, 0xFFFF, &v16)) h->vendorId = v16;
  } else if (NameIs(b, name, name_end, "SessionId")) {
    if (ReadDecimal<uint32_t>(b, value, value_end, 0xFFFFFFFFu, &v32)) h->sessionId = v32;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool ParseBinaryHeader(const FlowBuffer& b, uint64_t* pos, YmsgHeader* h) {
  const uint64_t p = *pos;
  const uint64_t end = b.End();
  if (p >= end || end - p < kYmsgHeaderSize || b.Compare(p, "YMSG", 4) != 0) return false;
  h->version = b.GetUInt16(p + 4);
  h->vendorId = b.GetUInt16(p + 6);
  h->length = b.GetUInt16(p + 8);
  h->service = b.GetUInt16(p + 10);
  h->status = b.GetUInt32(p + 12);
  h->sessionId = b.GetUInt32(p + 16);
  *pos = p + kYmsgHeaderSize;
  return true;
}

bool ParseXmlHeader(const FlowBuffer& b, uint64_t* pos, YmsgHeader* h, uint64_t* element_end) {
  const uint64_t end = b.End();
  if (*pos >= end) return false;
  const uint64_t window = end - *pos > kXmlWindow ? *pos + kXmlWindow : end;
  const uint64_t start = b.Find(*pos, kXmlStart, kXmlStartSize, window);
  if (start >= window || end - start < kXmlStartSize) return false;
  YmsgHeader parsed;
  uint64_t p = start + kXmlStartSize;
  for (;;) {
    p = SkipWhite(b, p, end);
    if (p >= end) return false;
    if (b.At(p) == '>') break;
    const uint64_t name = p;
    const uint64_t eq = b.Find(p, '=', end);
    if (eq >= end || eq == name) return false;
    uint64_t name_end = eq;
    while (name_end > name && IsWhite(b.At(name_end - 1))) --name_end;
    p = SkipWhite(b, eq + 1, end);
    if (p >= end) return false;
    uint64_t value = p;
    uint64_t value_end = p;
    if (b.At(p) == '"') {
      value = p + 1;
      uint64_t q = value;
      while (q < end && !(b.At(q) == '"' && b.At(q - 1) != '\\')) ++q;
      if (q >= end) return false;
      value_end = q;
      p = q + 1;
    } else {
      while (p < end) {
        const uint8_t c = b.At(p);
        if (IsWhite(c) || c == ':' || c == ',' || c == '}' || c == '>') break;
        ++p;
      }
      value_end = p;
    }
    if (!StoreAttribute(b, name, name_end, value, value_end, &parsed)) return false;
  }
  p = SkipWhite(b, p + 1, end);
  const uint64_t close = b.Find(p, kXmlEnd, kXmlEndSize, end);
  *element_end = close < end && end - close >= kXmlEndSize ? close : end;
  *pos = p;
  *h = parsed;
  return true;
}

bool ParseYmsgPairs(FlowBuffer& b, uint64_t* pos, uint64_t end, uint8_t first, uint8_t second, YmsgPairs* pairs) {
  uint64_t p = *pos;
  while (p < end) {
    if (end - p == 1) break;  // a stray last byte is ignored
    const uint64_t key_end = FindSeparator(b, p, end, first, second);
    if (key_end >= end) return false;
    uint32_t key = 0;
    if (!ReadDecimal<uint32_t>(b, p, key_end, 0xFFFFFFFFu, &key)) return false;
    const uint64_t value = key_end + 2;
    const uint64_t value_end = FindSeparator(b, value, end, first, second);
    if (value_end >= end) return false;
    YmsgPair pair;
    pair.key = key;
    pair.value = FlowString(&b, value, value_end - value);
    if (!pairs->push_back(pair)) return false;
    p = value_end + 2;
  }
  *pos = end;
  return true;
}

}  // namespace zorv

#include "rtmp_session.h"

#include "zorv/murb_c.h"

namespace zorv::rtmp {

namespace {

bool Buffered(const FlowBuffer& b, uint64_t offset) { return b.FindSegment(offset) != nullptr; }

}  // namespace

bool IsRtmpVersion(uint8_t version) {
  return version == 3 || version == 6 || version == 8 || version == 9 || version == 10;
}

bool IsConnectCommand(const FlowBuffer& b, uint64_t p, uint64_t window) {
  if (!Buffered(b, p + 7) || b.At(p + 7) != kAmf0Command) return false;
  const uint64_t limit = p + window;
  const uint64_t at = b.Find(p + kChunkHeader, "connect", 7, limit);
  return at != b.End() && at < limit;
}

bool FindAmfProperty(const FlowBuffer& b, uint64_t body, uint64_t length, const char* name, lyx::string& value) {
  const uint64_t n = murb_strlen(name);
  if (n == 0) return false;
  const uint8_t first = static_cast<uint8_t>(name[0]);
  uint64_t r = 0;
  while (r < length) {
    const uint64_t found = b.Find(body + r, first, body + length);
    r = found == b.End() ? length : found - body;
    if (r + n + 4 >= length) return false;
    // The rest of the name, continuation headers skipped.
    uint64_t q = r + 1;
    uint64_t i = 1;
    while (i < n && q < length) {
      if (IsChunkHeaderByte(q)) {
        ++q;
        continue;
      }
      if (b.At(body + q) != static_cast<uint8_t>(name[i])) break;
      ++q;
      ++i;
    }
    if (i == n) return ReadAmfString(b, body, length, q, value);
    ++r;
  }
  return false;
}

bool ReadAmfString(const FlowBuffer& b, uint64_t body, uint64_t length, uint64_t q, lyx::string& value) {
  value.resize(0);
  if (q >= length) return false;
  // The marker and the two length bytes.
  for (int taken = 0; taken < 3; ++q) {
    if (q >= length) return false;
    if (IsChunkHeaderByte(q)) continue;
    if (taken == 0 && (!Buffered(b, body + q) || b.At(body + q) != kAmf0String)) return false;
    ++taken;
  }
  for (; q < length; ++q) {
    if (!Buffered(b, body + q)) break;
    const uint8_t c = b.At(body + q);
    if (c == 0) break;
    if (IsChunkHeaderByte(q)) continue;
    if (!value.push_back(static_cast<char>(c))) return false;
  }
  return true;
}

}  // namespace zorv::rtmp

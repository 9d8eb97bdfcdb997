// A window on a flow buffer: {buffer, start offset, length}.  Positions
// given to its operations are relative to the start.  The window copies
// nothing; it is valid while its bytes stay buffered.
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "zorv/lyx/string.h"

namespace zorv {

struct FlowString {
  FlowBuffer* buffer = nullptr;
  uint64_t start = 0;
  uint64_t length = 0;

  FlowString() = default;
  FlowString(FlowBuffer* b, uint64_t s, uint64_t n) : buffer(b), start(s), length(n) {}

  // Stream offset of a position, saturating instead of wrapping.
  uint64_t Offset(uint64_t pos) const { return pos > FlowBuffer::kNoLimit - start ? FlowBuffer::kNoLimit : start + pos; }
  // True when every byte of the window is buffered.
  bool Buffered() const {
    return buffer && length <= FlowBuffer::kNoLimit - start && start >= buffer->Begin() &&
           start + length <= buffer->End();
  }

  // -1 when pos is at or past the length; the buffer's Compare when the
  // text fits in the window; otherwise Compare of the part that fits, -1
  // when that part is equal.
  int Compare(uint64_t pos, const void* text, uint64_t count) const {
    if (!buffer || pos >= length) return -1;
    if (count <= length - pos) return buffer->Compare(Offset(pos), text, count);
    int r = buffer->Compare(Offset(pos), text, length - pos);
    return r == 0 ? -1 : r;
  }
  // First occurrence at or after pos, before min(length, limit); the
  // position relative to the window, or the length when there is none.
  uint64_t Find(uint64_t pos, const void* text, uint64_t count, uint64_t limit = FlowBuffer::kNoLimit) const {
    uint64_t lim = limit < length ? limit : length;
    if (!buffer || pos >= lim) return length;
    return Relative(buffer->Find(Offset(pos), text, count, Offset(lim)), lim);
  }
  uint64_t Find(uint64_t pos, uint8_t c, uint64_t limit = FlowBuffer::kNoLimit) const {
    uint64_t lim = limit < length ? limit : length;
    if (!buffer || pos >= lim) return length;
    return Relative(buffer->Find(Offset(pos), c, Offset(lim)), lim);
  }
  // {buffer, start + pos, count} with count cut to what is left of the window.
  FlowString Sub(uint64_t pos, uint64_t count) const {
    if (pos > length) pos = length;
    uint64_t left = length - pos;
    return FlowString(buffer, Offset(pos), count < left ? count : left);
  }
  // The byte at start + i (not limited to the window); 0 when not buffered.
  uint8_t At(uint64_t i) const { return buffer ? buffer->At(Offset(i)) : 0; }
  void* Copy(void* dst, uint64_t pos, uint64_t count) const {
    return buffer ? buffer->Copy(dst, Offset(pos), count) : nullptr;
  }
  // The rest of the segment from start + pos, not limited to the window.
  bool GetSpan(uint64_t pos, const uint8_t** p, uint64_t* n) const {
    return buffer && buffer->GetSpan(Offset(pos), p, n);
  }
  uint16_t GetUInt16(uint64_t pos) const { return buffer ? buffer->GetUInt16(Offset(pos)) : 0; }
  uint32_t GetUInt32(uint64_t pos) const { return buffer ? buffer->GetUInt32(Offset(pos)) : 0; }
  uint32_t GetUInt32LE(uint64_t pos) const { return buffer ? buffer->GetUInt32LE(Offset(pos)) : 0; }
  // Decimal number from start + pos to the window's end, at most 65535.
  bool ToUInt16(uint64_t pos, uint16_t* out) const {
    *out = 0;
    return buffer && ParseFlowUInt16(*buffer, 10, Offset(pos), Offset(length), out, 65535);
  }

  // A new string holding the window's bytes; the empty string when the
  // window is not wholly buffered or the heap refuses.
  lyx::string ToString() const {
    lyx::string s;
    if (!Buffered() || !s.reserve(length + 1) || !s.resize(length)) return lyx::string();
    if (length && !buffer->Copy(&s[0], start, length)) return lyx::string();
    return s;
  }
  // The window's bytes with every byte other than A-Z a-z 0-9 - _ . ~
  // written as %XX; empty when not wholly buffered.
  MURB_API lyx::string UrlEncode() const;

 private:
  uint64_t Relative(uint64_t hit, uint64_t lim) const {
    if (hit >= buffer->End() || hit < start || hit - start >= lim) return length;
    return hit - start;
  }
};

}  // namespace zorv

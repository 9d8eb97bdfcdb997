#include "xmpp_text.h"

#include "zorv/flow_buffer.h"

namespace zorv::xmpp {

bool FindText(const FlowBuffer& b, uint64_t from, uint64_t to, Literal what, uint64_t& at) {
  const uint64_t limit = to < b.End() ? to : b.End();
  if (from >= limit || limit - from < what.length) return false;
  const uint64_t hit = b.Find(from, what.text, what.length, limit);
  if (hit >= limit || limit - hit < what.length) return false;
  at = hit;
  return true;
}

bool FindByte(const FlowBuffer& b, uint64_t from, uint64_t to, uint8_t what, uint64_t& at) {
  const uint64_t limit = to < b.End() ? to : b.End();
  if (from >= limit) return false;
  const uint64_t hit = b.Find(from, what, limit);
  if (hit >= limit) return false;
  at = hit;
  return true;
}

bool StartsWith(const FlowBuffer& b, uint64_t at, Literal what) { return b.Compare(at, what.text, what.length) == 0; }

bool ReadAttribute(const FlowBuffer& b, Range tag, Literal name, AttributeRead& out) {
  uint64_t at = 0;
  if (!FindText(b, tag.begin, tag.end, name, at)) return false;
  const uint64_t e = at + name.length;
  // The '=' (or whatever stands there), the quote and one value byte at
  // least must lie inside the tag.
  if (tag.end - e <= 3) return false;
  const uint8_t quote = b.At(e + 1);
  if (quote != '"' && quote != '\'') return false;
  uint64_t closing = 0;
  if (!FindByte(b, e + 2, tag.end, quote, closing) || closing == e + 2) return false;
  out.name = Range{at, e};
  out.value = Range{e + 2, closing};
  return true;
}

ElementText ReadElementText(const FlowBuffer& b, Range content, Literal open, Literal close, Range& text) {
  uint64_t start = 0;
  uint64_t gt = 0;
  if (!FindText(b, content.begin, content.end, open, start) ||
      !FindByte(b, start + open.length, content.end, '>', gt))
    return ElementText::kAbsent;
  if (b.At(gt - 1) == '/') return ElementText::kEmpty;
  uint64_t end = 0;
  if (!FindText(b, gt + 1, content.end, close, end)) return ElementText::kAbsent;
  text = Range{gt + 1, end};
  return ElementText::kText;
}

}  // namespace zorv::xmpp

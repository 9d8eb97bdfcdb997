// Searches and readers over the bytes of one direction's flow buffer, as
// the XMPP parser uses them: nothing is copied, every result is a range of
// stream offsets inside the range that was searched.
#pragma once

#include <cstdint>

namespace zorv {
class FlowBuffer;
}

namespace zorv::xmpp {

// Stream offsets [begin, end).
struct Range {
  uint64_t begin = 0;
  uint64_t end = 0;
  uint64_t size() const { return end > begin ? end - begin : 0; }
};

// A literal and its length, for the searches.
struct Literal {
  const char* text;
  uint64_t length;
};
template <uint64_t N>
constexpr Literal Lit(const char (&text)[N]) {
  return Literal{text, N - 1};
}

// The first whole occurrence of `what` in [from, to) (cut at the buffered
// end): its offset in `at`.  False when there is none.
bool FindText(const FlowBuffer& b, uint64_t from, uint64_t to, Literal what, uint64_t& at);
bool FindByte(const FlowBuffer& b, uint64_t from, uint64_t to, uint8_t what, uint64_t& at);
// Whether the buffered bytes at `at` are `what`.
bool StartsWith(const FlowBuffer& b, uint64_t at, Literal what);

// An attribute of a start tag or stream header: the first occurrence of
// the name anywhere in `tag`, the byte after it ('=', not looked at), a
// quote (' or "), the value up to the same quote.  No value without its
// closing quote inside the tag, and no empty value.
struct AttributeRead {
  Range name;
  Range value;
};
bool ReadAttribute(const FlowBuffer& b, Range tag, Literal name, AttributeRead& out);

// The text of an element inside `content`: `open` ("<body") found, the
// next '>' after it, then `close` ("</body") after that '>'.  The element
// names are matched as prefixes.
enum class ElementText { kAbsent, kEmpty, kText };
ElementText ReadElementText(const FlowBuffer& b, Range content, Literal open, Literal close, Range& text);

}  // namespace zorv::xmpp

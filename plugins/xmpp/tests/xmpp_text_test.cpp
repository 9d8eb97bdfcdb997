// The attribute and element-text readers over a flow buffer: what they
// read, and that nothing they yield leaves the range they were given.
#include <gtest/gtest.h>

#include <string>

#include "xmpp_text.h"
#include "zorv/flow_buffer.h"

namespace zorv::xmpp {
namespace {

struct Bytes {
  explicit Bytes(const std::string& s) { EXPECT_TRUE(b.Append(s.data(), s.size())); }
  Range All() const { return Range{b.Begin(), b.End()}; }
  std::string Of(Range r) const {
    std::string s(r.size(), '\0');
    if (r.size() && !b.Copy(&s[0], r.begin, r.size())) return "<unbuffered>";
    return s;
  }
  FlowBuffer b;
};

TEST(XmppAttributeReader, ReadsQuotedValuesAndRefusesMalformedOnes) {
  struct Case {
    const char* tag;
    const char* name;
    const char* value;  // null: nothing read
  } cases[] = {
      {"<stream:stream to='example.com' version='1.0'", "to", "example.com"},
      {"<stream:stream to=\"example.com\" version='1.0'", "to", "example.com"},
      {"<stream:stream version='1.0' to='example.com'", "version", "1.0"},
      // Not '=' but any byte: it is not looked at.
      {"<message to:'juliet@example.com'", "to", "juliet@example.com"},
      // Blanks around '=' hide the value.
      {"<stream:stream to = 'example.com'", "to", nullptr},
      {"<stream:stream to= 'example.com'", "to", nullptr},
      // Empty value, no closing quote, no quote at all.
      {"<message to='' id='1'", "to", nullptr},
      {"<message id='1' to='example.com", "to", nullptr},
      {"<message to=example.com", "to", nullptr},
      // Mixed quotes: the value ends at its own quote.
      {"<message to=\"o'brien@example.com\"", "to", "o'brien@example.com"},
      // The first occurrence counts, inside another name too.
      {"<jingle sid='a73sjjvkla37jfea' id='x'", "id", "a73sjjvkla37jfea"},
      {"<iq from='david@example.com' id='7'", "id", nullptr},
      // The value and its quote must fit in the tag.
      {"to='a'", "to", "a"},
      {"to='", "to", nullptr},
      {"to=", "to", nullptr},
      {"<message type='chat'", "to", nullptr},
  };
  for (const Case& c : cases) {
    Bytes bytes(c.tag);
    AttributeRead read;
    const Literal name{c.name, std::char_traits<char>::length(c.name)};
    const bool found = ReadAttribute(bytes.b, bytes.All(), name, read);
    EXPECT_EQ(found, c.value != nullptr) << c.tag;
    if (found && c.value) {
      EXPECT_EQ(bytes.Of(read.value), c.value) << c.tag;
      EXPECT_EQ(bytes.Of(read.name), c.name) << c.tag;
    }
  }
}

TEST(XmppAttributeReader, StaysInsideTheTagItIsGiven) {
  // The closing quote lies beyond the tag's end: no value.
  Bytes bytes("<message to='juliet@example.com'>");
  const Range cut{0, 20};
  AttributeRead read;
  EXPECT_FALSE(ReadAttribute(bytes.b, cut, Lit("to"), read));
  // A name that ends right at the tag's end.
  EXPECT_FALSE(ReadAttribute(bytes.b, Range{0, 11}, Lit("to"), read));
  // A tag that runs past the buffered bytes reads what is there.
  EXPECT_TRUE(ReadAttribute(bytes.b, Range{0, 1000}, Lit("to"), read));
  EXPECT_EQ(bytes.Of(read.value), "juliet@example.com");
}

TEST(XmppElementText, ReadsTextEmptyElementsAndStopsAtTheContent) {
  struct Case {
    const char* content;
    ElementText kind;
    const char* text;
  } cases[] = {
      {"<body>Wherefore art thou?</body>", ElementText::kText, "Wherefore art thou?"},
      {"<subject>x</subject><body xml:lang='en'>hi</body>", ElementText::kText, "hi"},
      {"<body/>", ElementText::kEmpty, nullptr},
      {"<body></body>", ElementText::kText, ""},
      {"<body>no end", ElementText::kAbsent, nullptr},
      {"<body", ElementText::kAbsent, nullptr},
      {"<thread>t</thread>", ElementText::kAbsent, nullptr},
      // Names match as prefixes.
      {"<bodyguard>x</bodyguard>", ElementText::kText, "x"},
  };
  for (const Case& c : cases) {
    Bytes bytes(c.content);
    Range text;
    EXPECT_EQ(ReadElementText(bytes.b, bytes.All(), Lit("<body"), Lit("</body"), text), c.kind) << c.content;
    if (c.kind == ElementText::kText) EXPECT_EQ(bytes.Of(text), c.text) << c.content;
  }
  // The closing tag after the content's end does not count.
  Bytes bytes("<body>hi</body>");
  Range text;
  EXPECT_EQ(ReadElementText(bytes.b, Range{0, 10}, Lit("<body"), Lit("</body"), text), ElementText::kAbsent);
}

TEST(XmppSearches, FindOnlyWholeMatchesInsideTheLimit) {
  Bytes bytes("<?xml version='1.0'?><stream:stream>");
  uint64_t at = 0;
  EXPECT_TRUE(FindText(bytes.b, 0, 64, Lit("<stream:stream"), at));
  EXPECT_EQ(at, 21u);
  // The match must end inside the limit.
  EXPECT_FALSE(FindText(bytes.b, 0, 30, Lit("<stream:stream"), at));
  EXPECT_FALSE(FindText(bytes.b, 22, 64, Lit("<stream:stream"), at));
  EXPECT_TRUE(FindByte(bytes.b, 21, 1000, '>', at));
  EXPECT_EQ(at, 35u);
  EXPECT_FALSE(FindByte(bytes.b, 36, 1000, '>', at));
  EXPECT_FALSE(FindByte(bytes.b, 50, 40, '>', at));
}

}  // namespace
}  // namespace zorv::xmpp

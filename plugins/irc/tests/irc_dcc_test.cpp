// The DCC offer parser over the text between "DCC " and the closing 0x01,
// held in a flow buffer of its own (and cut over two segments, so that
// every read goes through the buffer).
#include <gtest/gtest.h>

#include <string>

#include "irc_inspector.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

struct Case {
  const char* text;
  bool accepted;
  const char* file;  // null: no file name
  uint64_t address_high;
  uint64_t address_low;
  uint16_t port;
};

const Case kCases[] = {
    {"SEND \"my file.txt\" 3232235777 5000 1024", true, "my file.txt", 0, 0xC0A80101, 5000},
    {"SEND report.pdf 3232235777 6000", true, "report.pdf", 0, 0xC0A80101, 6000},
    {"RECV \"a\"b.txt\" 16909060 1 9", true, "a\"b.txt", 0, 0x01020304, 1},
    {"TSEND f 16909060 65535 9", true, "f", 0, 0x01020304, 65535},
    {"CHAT chat 16909060 4000", true, nullptr, 0, 0x01020304, 4000},
    {"CHAT chat 2001:db8::7 4000", true, nullptr, 0x20010DB800000000, 7, 4000},
    // Refused: the type word, missing or unterminated arguments.
    {"SEN f 16909060 4000", false, nullptr, 0, 0, 0},
    {"XXXXSEND f 16909060 4000", false, nullptr, 0, 0, 0},
    {"SENDX f 16909060 4000", false, nullptr, 0, 0, 0},
    {"SEND", false, nullptr, 0, 0, 0},
    {"SEND f", false, nullptr, 0, 0, 0},
    {"SEND \"no closing quote 16909060 4000", false, nullptr, 0, 0, 0},
    {"SEND \"closing at the end\"", false, nullptr, 0, 0, 0},
    {"SEND f 16909060", false, "f", 0, 0, 0},
    // Refused after the file name: address and port values.
    {"SEND f 0 4000", false, "f", 0, 0, 0},
    {"SEND f 4294967296 4000", false, "f", 0, 0, 0},
    {"SEND f x 4000", false, "f", 0, 0, 0},
    {"SEND f 16909060 0", false, "f", 0, 0, 0},
    {"SEND f 16909060 70000", false, "f", 0, 0, 0},
    {"SEND f 16909060 port", false, "f", 0, 0, 0},
    {"SEND f :: 4000", false, "f", 0, 0, 0},
    {"SEND f 2001:zz::1 4000", false, "f", 0, 0, 0},
};

TEST(DccOffer, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string text = std::string("xx") + c.text;  // offsets do not start at 0
    const size_t cut = text.size() / 2;
    FlowBuffer b;
    ASSERT_TRUE(b.Append(text.data(), cut));
    ASSERT_TRUE(b.Append(text.data() + cut, text.size() - cut));
    const DccOffer offer = ParseDccOffer(b, 2, text.size());
    EXPECT_EQ(offer.accepted, c.accepted);
    EXPECT_EQ(offer.has_file, c.file != nullptr);
    if (c.file && offer.has_file)
      EXPECT_EQ(text.substr(offer.file_start, offer.file_end - offer.file_start), c.file);
    if (c.accepted) {
      EXPECT_EQ(offer.address.hi, c.address_high);
      EXPECT_EQ(offer.address.lo, c.address_low);
      EXPECT_EQ(offer.port, c.port);
    }
  }
}

// A range that stops short of the buffered bytes: nothing beyond it is read.
TEST(DccOffer, NeverReadsPastItsRange) {
  const std::string text = "SEND \"name\" 16909060 4000 and more \" bytes";
  FlowBuffer b;
  ASSERT_TRUE(b.Append(text.data(), text.size()));
  EXPECT_FALSE(ParseDccOffer(b, 0, 9).has_file);  // "SEND \"nam"
  const DccOffer cut = ParseDccOffer(b, 0, 20);    // up to the address's blank
  EXPECT_FALSE(cut.accepted);
  EXPECT_TRUE(cut.has_file);
}

}  // namespace
}  // namespace zorv::testing

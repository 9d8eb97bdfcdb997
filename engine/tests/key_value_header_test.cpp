// Header blocks: the line syntax, incremental parsing over several
// deliveries, malformed and oversized blocks, and whole-name lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow_test_support.h"
#include "zorv/key_value_header.h"

namespace zorv {
namespace {

using testing::AppendAll;

class KeyValueHeaderTest : public testing::FlowHeapTest {
 protected:
  // name=value pairs of the parsed entries, as text.
  static std::vector<std::string> Pairs(const KeyValueHeader& h) {
    std::vector<std::string> out;
    for (const KeyValueEntry& e : h.Entries()) {
      out.push_back(std::string(h.Name(e).ToString().c_str()) + "=" + h.Value(e).ToString().c_str());
    }
    return out;
  }
};

TEST_F(KeyValueHeaderTest, WellFormedBlocks) {
  struct Case {
    const char* text;
    std::vector<std::string> pairs;
    uint64_t block_length;  // where the read position ends
  } cases[] = {
      {"Host: a\r\nAccept: */*\r\n\r\nbody", {"Host=a", "Accept=*/*"}, 24},
      {"Host: a\nAccept: b\n\nbody", {"Host=a", "Accept=b"}, 19},
      {"Host:a\r\n\r\n", {"Host=a"}, 10},
      {"Host: \t a b \t\r\n\r\n", {"Host=a b"}, 17},
      {"X-Empty:\r\nY: \r\n\r\n", {"X-Empty=", "Y="}, 17},
      {"Subject: one\r\n two\r\n\tthree\r\n\r\n", {"Subject=one\r\n two\r\n\tthree"}, 30},
      {"Empty:\r\n folded\r\n\r\n", {"Empty=folded"}, 19},
      {"Name: a:b:c\r\n\r\n", {"Name=a:b:c"}, 15},
      {"\r\n", {}, 2},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    AppendAll(b, {c.text});
    KeyValueHeader h(':');
    EXPECT_TRUE(h.Parse(b)) << c.text;
    EXPECT_EQ(h.State(), KeyValueHeader::kComplete) << c.text;
    EXPECT_EQ(Pairs(h), c.pairs) << c.text;
    EXPECT_EQ(b.read_position, c.block_length) << c.text;
    EXPECT_EQ(h.Buffer(), &b);
  }
}

TEST_F(KeyValueHeaderTest, MalformedBlocks) {
  const std::string long_line = "X: " + std::string(KeyValueHeader::kMaxLineLength, 'a') + "\r\n\r\n";
  const std::string long_partial = "X: " + std::string(KeyValueHeader::kMaxLineLength + 1, 'a');
  std::string many;
  for (uint64_t i = 0; i <= KeyValueHeader::kMaxEntries; ++i) many += "A: b\r\n";
  many += "\r\n";
  std::string folds = "A: b\r\n";
  for (uint64_t i = 0; i < KeyValueHeader::kMaxLines; ++i) folds += " c\r\n";
  folds += "\r\n";
  const std::string cases[] = {
      "Host a\r\n\r\n",          // no separator
      ": value\r\n\r\n",         // no name
      " folded first\r\n\r\n",   // nothing to continue
      "Host: a\r\nbroken\r\n\r\n",
      long_line, long_partial, many, folds,
  };
  for (const std::string& text : cases) {
    FlowBuffer b;
    AppendAll(b, {text});
    KeyValueHeader h(':');
    EXPECT_FALSE(h.Parse(b)) << text.substr(0, 20);
    EXPECT_EQ(h.State(), KeyValueHeader::kMalformed) << text.substr(0, 20);
    EXPECT_FALSE(h.Parse(b));  // stays malformed
    EXPECT_EQ(b.read_position, 0u);
  }
}

TEST_F(KeyValueHeaderTest, ABlockSplitOverDeliveriesKeepsItsStart) {
  FlowBuffer b;
  KeyValueHeader h(':');
  AppendAll(b, {"Host: example\r\nAcc"});
  EXPECT_FALSE(h.Parse(b));
  EXPECT_EQ(h.State(), KeyValueHeader::kParsing);
  EXPECT_EQ(h.Count(), 1u);
  EXPECT_EQ(b.read_position, 0u);  // Sync keeps every line the entries use
  EXPECT_EQ(h.Consumed(), 15u);
  AppendAll(b, {"ept: x\r\n"});
  EXPECT_FALSE(h.Parse(b));
  AppendAll(b, {"\r\nbody"});
  EXPECT_TRUE(h.Parse(b));
  EXPECT_EQ(Pairs(h), (std::vector<std::string>{"Host=example", "Accept=x"}));
  EXPECT_EQ(b.read_position, 28u);
  EXPECT_TRUE(h.Parse(b));  // complete: nothing more happens
  EXPECT_EQ(h.Count(), 2u);
  h.Reset();
  EXPECT_EQ(h.State(), KeyValueHeader::kParsing);
  EXPECT_EQ(h.Count(), 0u);
  EXPECT_EQ(h.Consumed(), 0u);
}

TEST_F(KeyValueHeaderTest, ThePositionFormMovesOverEachWholeLine) {
  FlowBuffer b;
  AppendAll(b, {"To: a\r\nFrom: b\r\nSubj"});
  KeyValueHeader h(':');
  uint64_t pos = 0;
  EXPECT_FALSE(h.Parse(b, pos));
  EXPECT_EQ(pos, 16u);
  EXPECT_EQ(h.State(), KeyValueHeader::kParsing);
  AppendAll(b, {"ect: c\r\n\r\nText"});
  EXPECT_TRUE(h.Parse(b, pos));
  EXPECT_EQ(pos, 30u);
  EXPECT_EQ(Pairs(h), (std::vector<std::string>{"To=a", "From=b", "Subject=c"}));
  EXPECT_EQ(b.read_position, 0u);  // this form leaves the read position alone
}

TEST_F(KeyValueHeaderTest, ALimitEndsABlockWithoutAnEmptyLine) {
  FlowBuffer b;
  AppendAll(b, {"v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=x\r\nNEXT"});
  KeyValueHeader sdp('=');
  const uint64_t limit = b.End() - 4;
  EXPECT_TRUE(sdp.ParseUpTo(b, limit));
  EXPECT_EQ(Pairs(sdp), (std::vector<std::string>{"v=0", "o=- 1 1 IN IP4 10.0.0.1", "s=x"}));
  EXPECT_EQ(b.read_position, limit);
  // The last line may stop at the limit without its line feed.
  FlowBuffer form;
  AppendAll(form, {"username=joe\r\nrelay.ip=1.2.3.4\r\n0\r\n"});
  KeyValueHeader kv('=');
  EXPECT_TRUE(kv.ParseUpTo(form, form.End() - 5));
  EXPECT_EQ(Pairs(kv), (std::vector<std::string>{"username=joe", "relay.ip=1.2.3.4"}));
  // A limit beyond the buffered data waits for it.
  FlowBuffer waiting;
  AppendAll(waiting, {"a=1\r\nb=2"});
  KeyValueHeader w('=');
  EXPECT_FALSE(w.ParseUpTo(waiting, 100));
  EXPECT_EQ(w.State(), KeyValueHeader::kParsing);
}

TEST_F(KeyValueHeaderTest, ABlockWhoseBytesWereFreedIsMalformed) {
  FlowBuffer b;
  AppendAll(b, {"Host: a\r\n"});
  b.Flush();
  AppendAll(b, {"\r\n"});
  KeyValueHeader h(':');
  uint64_t pos = 0;  // names the freed line
  EXPECT_FALSE(h.Parse(b, pos));
  EXPECT_EQ(h.State(), KeyValueHeader::kMalformed);
  EXPECT_EQ(pos, 0u);
}

TEST_F(KeyValueHeaderTest, AHeaderWithoutSeparatorOnlyHoldsEntries) {
  FlowBuffer b;
  AppendAll(b, {"hostexample"});
  KeyValueHeader h(0);
  EXPECT_FALSE(h.Parse(b));
  EXPECT_EQ(h.State(), KeyValueHeader::kMalformed);
  h.Reset();
  h.SetBuffer(&b);
  ASSERT_TRUE(h.AddEntry({0, 4, 4, 11}));
  FlowString v;
  ASSERT_TRUE(h.Find("HOST", v));
  EXPECT_STREQ(v.ToString().c_str(), "example");
}

TEST_F(KeyValueHeaderTest, LookupsCompareTheWholeName) {
  FlowBuffer b;
  AppendAll(b, {"X-Host: x\r\nHost: h\r\nContent-Length-X: 9\r\nContent-Length: 5\r\nHostname: n\r\n\r\n"});
  KeyValueHeader h(':');
  ASSERT_TRUE(h.Parse(b));
  struct Case {
    const char* name;
    const char* value;  // null: absent
  } cases[] = {
      {"Host", "h"}, {"host", "h"}, {"HOSTNAME", "n"}, {"Content-Length", "5"}, {"content-length-x", "9"},
      {"Hos", nullptr}, {"Content", nullptr}, {"", nullptr}, {"Hostnames", nullptr},
  };
  for (const Case& c : cases) {
    FlowString v;
    bool found = h.Find(c.name, v);
    EXPECT_EQ(found, c.value != nullptr) << c.name;
    if (found && c.value) {
      EXPECT_STREQ(v.ToString().c_str(), c.value) << c.name;
    }
    EXPECT_EQ(h.FindEntry(c.name) != nullptr, c.value != nullptr) << c.name;
  }
  // Families are looked up by prefix on purpose.
  const KeyValueEntry* e = h.FindEntryWithPrefix("content-length");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(h.Value(*e).ToString().c_str(), "9");
  EXPECT_EQ(h.FindEntryWithPrefix("Accept"), nullptr);
  FlowString none;
  EXPECT_FALSE(KeyValueHeader().Find("Host", none));
}

TEST_F(KeyValueHeaderTest, CopiesHoldTheirOwnEntries) {
  FlowBuffer b;
  AppendAll(b, {"A: 1\r\nB: 2\r\n\r\n"});
  KeyValueHeader h(':');
  ASSERT_TRUE(h.Parse(b));
  KeyValueHeader copy(h);
  h.Reset();
  EXPECT_EQ(Pairs(copy), (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_EQ(copy.State(), KeyValueHeader::kComplete);
}

}  // namespace
}  // namespace zorv

// The citrix plug-in's title parts: the ICA file's "Title=" scan, the
// title event's payload and the per-thread title table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorv/host_services.h"
#include "ica_title_scanner.h"
#include "title_event.h"
#include "title_table.h"

namespace zorv::citrix {
namespace {

// The titles an ICA file yields, and whether the scan was abandoned.
struct Scan {
  std::vector<std::string> titles;
  bool abandoned = false;
};
Scan ScanFile(const std::string& file) {
  IcaTitleScanner scanner;
  Scan out;
  for (char c : file) {
    const IcaTitleScanner::Step step = scanner.Feed(static_cast<uint8_t>(c));
    if (step == IcaTitleScanner::Step::kTitle)
      for (uint32_t t = 0; t < scanner.title_count(); ++t)
        out.titles.emplace_back(scanner.title(t), scanner.title_length(t));
    if (step == IcaTitleScanner::Step::kAbandoned) {
      out.abandoned = true;
      break;
    }
  }
  return out;
}

TEST(IcaTitleScannerTest, TitlesOfAnIcaFile) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> titles;
    bool abandoned;
  } cases[] = {
      {"one title", "[Encoding]\r\nInputEncoding=UTF8\r\n[Notepad]\r\nTitle=Notepad\r\nAddress=10.1.1.5:1494\r\n",
       {"Notepad"}, false},
      {"two titles", "Title=Word\r\nx\r\nTitle=Excel 2010\r\n", {"Word", "Excel 2010"}, false},
      {"inside a line", "WinTitle=Desk\r\n", {"Desk"}, false},
      {"empty value", "Title=\r\nTitle=B\r\n", {"", "B"}, false},
      {"a lone CR stays in the value", "Title=a\rb\r\n", {"a\rb"}, false},
      {"no line end yet", "Title=Notepad", {}, false},
      {"TTitle=", "TTitle=x\r\n", {"x"}, false},
      {"title= in lower case", "title=x\r\n", {}, false},
      {"256 bytes", "Title=" + std::string(256, 'a') + "\r\n", {std::string(256, 'a')}, false},
      {"256 bytes and a CR", "Title=" + std::string(256, 'a') + "\r\r\n", {}, true},
      {"257 bytes", "Title=" + std::string(257, 'a') + "\r\nTitle=b\r\n", {}, true},
      {"a title inside a value", "Title=My Title=App\r\n", {"My Title=App", "App"}, false},
      {"three on one line", "Title=a Title=b Title=\r\nTitle=c\r\n", {"a Title=b Title=", "b Title=", "", "c"}, false},
      {"the key's own letters do not open another", "Title=itle=x\r\n", {"itle=x"}, false},
      {"inside a value cut before its line end", "Title=a Title=b", {}, false},
      {"inside an overlong value", "Title=" + std::string(251, 'a') + "Title=b\r\n", {}, true},
      {"a title before an overlong one", "Title=a\r\nTitle=" + std::string(300, 'b'), {"a"}, true},
  };
  for (const Case& c : cases) {
    const Scan s = ScanFile(c.file);
    EXPECT_EQ(s.titles, c.titles) << c.what;
    EXPECT_EQ(s.abandoned, c.abandoned) << c.what;
  }
}

// A 252-byte value made of nothing but keys: every one of them opens a
// value, the innermost empty.
TEST(IcaTitleScannerTest, AValuePackedWithKeys) {
  std::string keys;
  for (int i = 0; i < 42; ++i) keys += "Title=";
  const Scan s = ScanFile("Title=" + keys + "\r\n");
  ASSERT_EQ(s.titles.size(), 43u);
  EXPECT_EQ(s.titles.front(), keys);
  EXPECT_EQ(s.titles[41], "Title=");
  EXPECT_EQ(s.titles.back(), "");
  EXPECT_FALSE(s.abandoned);
}

TEST(IcaTitleEventTest, PayloadRoundTrip) {
  const IpAddr client(0, 0x0A000001);
  const IpAddr server(0, 0xC0000201);
  uint8_t payload[kMaxTitleEvent];
  const uint32_t size = WriteTitleEvent(client, server, "Notepad", 7, payload);
  ASSERT_EQ(size, 40u);
  uint8_t wire[kMaxTitleEvent];
  uint8_t back[kMaxTitleEvent];
  ASSERT_EQ(TitleEventSize(size), size);
  ASSERT_TRUE(SerializeTitleEvent(payload, size, wire, sizeof wire));
  EXPECT_EQ(wire[15], 0x01);  // the IPv4 address's last byte, network order
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wire) + 32, 8), std::string("Notepad\0", 8));
  ASSERT_TRUE(DeserializeTitleEvent(wire, size, back, sizeof back));
  TitleEvent e;
  ASSERT_TRUE(ReadTitleEvent(back, size, &e));
  EXPECT_EQ(e.client, client);
  EXPECT_EQ(e.server, server);
  EXPECT_EQ(std::string(e.title, e.length), "Notepad");
}

TEST(IcaTitleEventTest, MalformedPayloadsAreRefused) {
  const IpAddr a(0, 1);
  uint8_t payload[kMaxTitleEvent + 8] = {};
  EXPECT_EQ(WriteTitleEvent(a, a, std::string(257, 'x').c_str(), 257, payload), 0u);
  const uint32_t size = WriteTitleEvent(a, a, "abc", 3, payload);
  TitleEvent e;
  EXPECT_TRUE(ReadTitleEvent(payload, size, &e));
  EXPECT_FALSE(ReadTitleEvent(payload, size - 1, &e));  // no NUL at the end
  EXPECT_FALSE(ReadTitleEvent(payload, 32, &e));        // no room for the NUL
  EXPECT_FALSE(ReadTitleEvent(nullptr, size, &e));
  payload[33] = 0;  // a NUL inside the title
  EXPECT_FALSE(ReadTitleEvent(payload, size, &e));
  uint8_t big[kMaxTitleEvent + 1] = {};
  EXPECT_FALSE(ReadTitleEvent(big, sizeof big, &e));
  uint8_t out[64];
  EXPECT_FALSE(SerializeTitleEvent(payload, 32, out, sizeof out));
  EXPECT_FALSE(SerializeTitleEvent(payload, size, out, size - 1));
}

TEST(TitleTableTest, TitlesLiveThirtySecondsAfterTheirLastUse) {
  TitleTable t;
  const IpAddr client(0, 1);
  const IpAddr server(0, 2);
  EXPECT_FALSE(t.Store(client, server, "", 0, 1000));
  ASSERT_TRUE(t.Store(client, server, "Notepad", 7, 1000));
  EXPECT_TRUE(t.Find(server, client, 2000).empty());  // the pair has a direction
  EXPECT_EQ(std::string(t.Find(client, server, 31000).c_str()), "Notepad");
  EXPECT_EQ(std::string(t.Find(client, server, 61000).c_str()), "Notepad");
  // Idle for more than 30 s: the look-up of another pair drops it.
  EXPECT_TRUE(t.Find(server, client, 91001).empty());
  EXPECT_EQ(t.size(), 0u);
  EXPECT_TRUE(t.Find(client, server, 91002).empty());
}

// A look-up renews its own pair before the stale titles go, so a title
// idle for longer than 30 s is still found by its own pair as long as no
// other look-up came between.
TEST(TitleTableTest, ALookUpRenewsItsOwnTitleBeforeThePurge) {
  TitleTable t;
  const IpAddr server(0, 2);
  ASSERT_TRUE(t.Store(IpAddr(0, 1), server, "Notepad", 7, 0));
  ASSERT_TRUE(t.Store(IpAddr(0, 3), server, "Paint", 5, 0));
  EXPECT_EQ(std::string(t.Find(IpAddr(0, 1), server, 45000).c_str()), "Notepad");
  EXPECT_EQ(t.size(), 1u);  // "Paint" went after the renewal
  EXPECT_EQ(std::string(t.Find(IpAddr(0, 1), server, 74000).c_str()), "Notepad");
}

// A replicated title is stored at the time it was posted, which can lie
// before this worker's own stamps: an idle title behind a younger one
// stays until its own look-up renews it, and an earlier store does not
// make a title older.
TEST(TitleTableTest, StampsOutOfTimeOrder) {
  TitleTable t;
  const IpAddr server(0, 2);
  ASSERT_TRUE(t.Store(IpAddr(0, 1), server, "young", 5, 20000));
  ASSERT_TRUE(t.Store(IpAddr(0, 3), server, "posted", 6, 0));
  EXPECT_TRUE(t.Find(IpAddr(0, 4), server, 31000).empty());
  EXPECT_EQ(std::string(t.Find(IpAddr(0, 3), server, 31001).c_str()), "posted");
  ASSERT_TRUE(t.Store(IpAddr(0, 1), server, "young", 5, 10000));
  EXPECT_EQ(std::string(t.Find(IpAddr(0, 1), server, 49000).c_str()), "young");
}

TEST(TitleTableTest, StoringPurgesNothingAndTheTableIsBounded) {
  TitleTable t;
  const IpAddr server(0, 2);
  ASSERT_TRUE(t.Store(IpAddr(0, 1), server, "old", 3, 0));
  ASSERT_TRUE(t.Store(IpAddr(0, 3), server, "new", 3, 40000));
  EXPECT_EQ(t.size(), 2u);  // only a look-up drops stale titles
  const uint64_t evicted = TotalTableEvictions();
  for (uint32_t i = 0; i < TitleTable::kMaxTitles + 10; ++i) ASSERT_TRUE(t.Store(IpAddr(0, 100 + i), server, "t", 1, 40001));
  EXPECT_EQ(t.size(), TitleTable::kMaxTitles);
  EXPECT_EQ(TotalTableEvictions() - evicted, 12u);  // "old", "new" and the first ten gave way
  EXPECT_TRUE(t.Find(IpAddr(0, 100), server, 40002).empty());  // the least recently used gave way
  EXPECT_FALSE(t.Find(IpAddr(0, 100 + TitleTable::kMaxTitles + 9), server, 40002).empty());
}

}  // namespace
}  // namespace zorv::citrix

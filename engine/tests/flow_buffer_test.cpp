// Flow-buffer readers: reads that span segments, reads past the buffered
// data, comparisons, searches, the entropy score and the number parsers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "flow_test_support.h"
#include "zorv/flow_helpers.h"
#include "zorv/host_services.h"

namespace zorv {
namespace {

using testing::AppendAll;
using testing::Deliveries;

class FlowBufferTest : public testing::FlowHeapTest {};

TEST_F(FlowBufferTest, AnEmptyBufferReadsNothing) {
  FlowBuffer b;
  char out[4];
  EXPECT_EQ(b.Begin(), 0u);
  EXPECT_EQ(b.End(), 0u);
  EXPECT_EQ(b.Size(), 0u);
  EXPECT_EQ(b.Available(), 0u);
  EXPECT_EQ(b.FindSegment(0), nullptr);
  EXPECT_EQ(b.At(0), 0);
  EXPECT_EQ(b.Copy(out, 0, 1), nullptr);
  EXPECT_NE(b.Copy(out, 0, 0), nullptr);
  EXPECT_EQ(b.GetUInt32(0), 0u);
  EXPECT_EQ(b.Find(0, 'a'), 0u);
  EXPECT_EQ(b.Compare(0, "a", 1), -1);
  EXPECT_EQ(b.Entropy(0, 100), 0);
}

TEST_F(FlowBufferTest, ReadsSpanSegments) {
  FlowBuffer b;
  AppendAll(b, {"\x01\x02", "\x03", "\x04\x05\x06"});
  EXPECT_EQ(b.Segments().size(), 3u);
  EXPECT_EQ(b.Size(), 6u);
  EXPECT_EQ(b.GetUInt16(1), 0x0203u);
  EXPECT_EQ(b.GetUInt24(1), 0x020304u);
  EXPECT_EQ(b.GetUInt32(0), 0x01020304u);
  EXPECT_EQ(b.GetUInt32(2), 0x03040506u);
  EXPECT_EQ(b.GetUInt16LE(1), 0x0302u);
  EXPECT_EQ(b.GetUInt32LE(1), 0x05040302u);
  char out[6];
  ASSERT_EQ(b.Copy(out, 0, 6), out);
  EXPECT_EQ(std::memcmp(out, "\x01\x02\x03\x04\x05\x06", 6), 0);
}

TEST_F(FlowBufferTest, ReadsPastTheBufferedDataFail) {
  FlowBuffer b;
  AppendAll(b, {"abcd", "ef"});
  char out[8];
  EXPECT_NE(b.Copy(out, 2, 4), nullptr);  // ends exactly at End
  EXPECT_EQ(b.Copy(out, 2, 5), nullptr);
  EXPECT_EQ(b.Copy(out, 7, 1), nullptr);
  EXPECT_EQ(b.Copy(out, 1, ~uint64_t{0}), nullptr);  // no wrap-around
  EXPECT_EQ(b.GetUInt32(3), 0u);
  EXPECT_EQ(b.GetUInt16(5), 0u);
  EXPECT_EQ(b.GetUInt24(4), 0u);
  EXPECT_EQ(b.At(6), 0);
  EXPECT_EQ(b.At(~uint64_t{0}), 0);
}

TEST_F(FlowBufferTest, SpansEndAtTheirSegment) {
  FlowBuffer b;
  AppendAll(b, {"abcd", "ef"});
  const uint8_t* p;
  uint64_t n;
  ASSERT_TRUE(b.GetSpan(3, &p, &n));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(*p, 'd');
  ASSERT_TRUE(b.GetSpan(4, &p, &n));
  EXPECT_EQ(n, 2u);
  EXPECT_FALSE(b.GetSpan(6, &p, &n));
}

TEST_F(FlowBufferTest, AByteInAGapReadsAsZero) {
  FlowBuffer b;
  Deliveries sink;
  ASSERT_TRUE(testing::AddText(b, "0123456789", 0, sink.Callback()));
  b.FlushIfReady();
  ASSERT_TRUE(testing::AddText(b, "abc", 20, sink.Callback()));  // held beyond a gap
  EXPECT_EQ(b.FindSegment(5), nullptr);                          // flushed
  EXPECT_EQ(b.FindSegment(15), nullptr);                         // the gap
  EXPECT_EQ(b.At(15), 0);
  ASSERT_NE(b.FindSegment(21), nullptr);
  EXPECT_EQ(b.At(21), 'b');
  char out[3];
  EXPECT_EQ(b.Copy(out, 20, 3), nullptr);  // held, not contiguous
  EXPECT_EQ(b.Compare(20, "abc", 3), -1);
}

TEST_F(FlowBufferTest, ComparisonsNeedEveryByte) {
  FlowBuffer b;
  AppendAll(b, {"GET /in", "dex HTTP"});
  struct Case {
    const char* what;
    int result;
  };
  const Case exact[] = {{"GET", 0}, {"/index", 0}, {"GET /index HTTP", 0}, {"GET /index HTTPS", -1}, {"GEU", -1},
                        {"GEA", 1},  {"get", -1}};
  const uint64_t at[] = {0, 4, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < sizeof(exact) / sizeof(exact[0]); ++i) {
    EXPECT_EQ(b.Compare(at[i], exact[i].what, std::strlen(exact[i].what)), exact[i].result) << exact[i].what;
  }
  EXPECT_EQ(b.CaseCompare(0, "get /INDEX", 10), 0);
  EXPECT_NE(b.CaseCompare(0, "get /INDEX!", 11), 0);
  EXPECT_EQ(b.Compare(0, "", 0), 0);
  // ReverseCompare names the offset of the last byte.
  EXPECT_EQ(b.ReverseCompare(14, "HTTP", 4), 0);
  EXPECT_EQ(b.ReverseCompare(8, "inde", 4), 0);
  EXPECT_EQ(b.ReverseCompare(2, "xGET", 4), -1);  // would start before 0
  EXPECT_EQ(b.ReverseCompare(15, "TTP?", 4), -1);
}

TEST_F(FlowBufferTest, SearchesStopAtTheLimitOrTheEnd) {
  FlowBuffer b;
  AppendAll(b, {"abc\r", "\ndef", "\r\n\r\n"});
  EXPECT_EQ(b.Find(0, '\n'), 4u);
  EXPECT_EQ(b.Find(5, '\n'), 9u);
  EXPECT_EQ(b.Find(0, 'z'), b.End());
  EXPECT_EQ(b.Find(0, 'f', 7), b.End());  // 'f' is at 7: outside [0, 7)
  EXPECT_EQ(b.Find(0, 'f', 8), 7u);
  EXPECT_EQ(b.Find(0, "\r\n", 2), 3u);  // across a segment boundary
  EXPECT_EQ(b.Find(0, "\r\n\r\n", 4), 8u);
  EXPECT_EQ(b.Find(0, "\r\n\r\n", 4, 11), b.End());  // would end past the limit
  EXPECT_EQ(b.Find(0, "def\r\n\r\n!", 8), b.End());
  EXPECT_EQ(b.Find(20, 'a'), b.End());
}

TEST_F(FlowBufferTest, EntropyScoresRandomBytesHighAndTextLow) {
  std::mt19937 rng(7);
  std::string random(68, 0);
  for (char& c : random) c = static_cast<char>(rng());
  const std::string text = "GET /index.html HTTP/1.1\r\nHost: www.example.com\r\nUser-Agent: Mozilla";
  const std::string repeated(68, 'A');
  FlowBuffer b;
  AppendAll(b, {random, text, repeated});
  const uint64_t r = 0, t = random.size(), a = t + text.size(), end = b.End();
  EXPECT_GT(b.Entropy(r, t), 120);
  EXPECT_LT(b.Entropy(t, a), 60);
  EXPECT_EQ(b.Entropy(a, end), 0);
  EXPECT_EQ(b.Entropy(r, r + 1), 0);  // one byte says nothing
  // A long random run scores near the top.
  std::string bulk(4000, 0);
  for (char& c : bulk) c = static_cast<char>(rng());
  FlowBuffer big;
  AppendAll(big, {bulk});
  EXPECT_GT(big.Entropy(0, big.End()), 200);
}

// Scores pinned to the last point: the heuristics compare them with fixed
// thresholds, so a score that moves by one changes a classification.  The
// pieces mix byte values seen a few times with values seen more than 64
// times, over one segment and over several.
TEST_F(FlowBufferTest, EntropyScoresStayPinned) {
  std::mt19937 rng(11);
  // n bytes drawn from the first `values` byte values.
  auto random = [&rng](size_t n, unsigned values) {
    std::string s(n, 0);
    for (char& c : s) c = static_cast<char>(rng() % values);
    return s;
  };
  std::string ramp;  // byte value i seen i + 1 times
  for (int i = 0; i < 120; ++i) ramp.append(static_cast<size_t>(i) + 1, static_cast<char>(i));
  const std::string request = "GET /index.html HTTP/1.1\r\nHost: www.example.com\r\nUser-Agent: Mozilla/5.0\r\n\r\n";
  std::string requests;
  for (int i = 0; i < 3; ++i) requests += request;
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    int score;
  };
  const Case cases[] = {
      {"random 17", {random(17, 256)}, 255},
      {"random 300", {random(300, 256)}, 204},
      {"random 5000 in pieces", {random(1500, 256), random(2000, 256), random(1500, 256)}, 255},
      {"64 values 100", {random(100, 64)}, 28},
      {"64 values 1000 in pieces", {random(400, 64), random(600, 64)}, 3},
      {"200 values 2000", {random(2000, 200)}, 129},
      {"request", {request}, 12},
      {"three requests", {requests}, 1},
      {"ramp", {ramp}, 13},
      {"ramp and random in pieces", {ramp.substr(0, 3000), random(700, 256), ramp.substr(3000)}, 28},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    AppendAll(b, c.pieces);
    EXPECT_EQ(b.Entropy(0, b.End()), c.score) << c.name;
  }
}

TEST_F(FlowBufferTest, AForcedScoreStandsForTheBytesUntilItIsLifted) {
  const std::string text = "GET /index.html HTTP/1.1\r\nHost: www.example.com\r\n";
  FlowBuffer b;
  AppendAll(b, {text});
  const uint8_t own = b.Entropy(0, b.End());
  ForceEntropyScore(93);
  EXPECT_EQ(b.Entropy(0, b.End()), 93);
  EXPECT_EQ(b.Entropy(0, 1), 93);
  ForceEntropyScore(300);  // out of the scale: the bytes decide again
  EXPECT_EQ(b.Entropy(0, b.End()), own);
  ForceEntropyScore(0);
  EXPECT_EQ(b.Entropy(0, b.End()), 0);
  ForceEntropyScore(-1);
  EXPECT_EQ(b.Entropy(0, b.End()), own);
}

TEST_F(FlowBufferTest, SizeAndBeginFollowTheAppendedData) {
  FlowBuffer b;
  AppendAll(b, {"abc", "de"});
  EXPECT_EQ(b.Begin(), 0u);
  EXPECT_EQ(b.Size(), 5u);
  b.FlushIfReady();  // a stand-alone buffer can be emptied and refilled
  EXPECT_EQ(b.Size(), 0u);
  EXPECT_EQ(b.Begin(), 5u);
  AppendAll(b, {"fg"});
  EXPECT_EQ(b.Begin(), 5u);
  EXPECT_EQ(b.Size(), 2u);
  EXPECT_EQ(b.Available(), 2u);
  EXPECT_EQ(b.At(6), 'g');
}

TEST_F(FlowBufferTest, AppendRefusesWithoutMemory) {
  FlowBuffer b;
  testing::HeapExhausted none;
  EXPECT_FALSE(b.Append("abc", 3));
  EXPECT_EQ(b.End(), 0u);
  EXPECT_TRUE(b.Append("", 0));
}

TEST_F(FlowBufferTest, NumbersInARadix) {
  struct Case {
    const char* text;
    uint32_t radix;
    bool ok;
    uint16_t value;
  } cases[] = {
      {"65535", 10, true, 65535}, {"65536", 10, false, 0}, {"12x", 10, true, 12}, {"x", 10, false, 0},
      {"", 10, false, 0},         {"ffFF", 16, true, 0xFFFF}, {"1g", 16, true, 1}, {"zz", 36, true, 35 * 36 + 35},
      {"12", 1, false, 0},        {"12", 37, false, 0},     {"0009", 10, true, 9},
  };
  for (const Case& c : cases) {
    uint16_t v = 7;
    EXPECT_EQ(ParseUInt16(c.text, std::strlen(c.text), c.radix, &v, 65535), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    FlowBuffer b;
    if (*c.text) AppendAll(b, {std::string(c.text, 1), std::string(c.text + 1)});
    uint16_t w = 7;
    EXPECT_EQ(ParseFlowUInt16(b, c.radix, 0, b.End(), &w, 65535), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(w, c.value) << c.text;
    }
  }
  uint16_t v;
  EXPECT_FALSE(ParseUInt16("300", 3, 10, &v, 255));
  EXPECT_TRUE(ParseUInt16("255", 3, 10, &v, 255));
}

TEST_F(FlowBufferTest, ByteHelpers) {
  EXPECT_TRUE(IsDecimalDigit('0'));
  EXPECT_TRUE(IsDecimalDigit('9'));
  EXPECT_FALSE(IsDecimalDigit('a'));
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
  const char text[] = "a/b/c";
  EXPECT_EQ(FindBackward(text + 4, text, '/'), text + 3);
  EXPECT_EQ(FindBackward(text + 2, text, '/'), text + 1);
  EXPECT_EQ(FindBackward(text + 4, text, 'a'), text);
  EXPECT_EQ(FindBackward(text + 4, text + 2, 'a'), nullptr);
}

}  // namespace
}  // namespace zorv

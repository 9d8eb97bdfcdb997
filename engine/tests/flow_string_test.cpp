// Windows on a flow buffer: positions relative to the start, searches and
// comparisons cut at the window, strings only of wholly buffered windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "flow_test_support.h"
#include "zorv/flow_string.h"

namespace zorv {
namespace {

using testing::AppendAll;

class FlowStringTest : public testing::FlowHeapTest {
 protected:
  void SetUp() override {
    testing::FlowHeapTest::SetUp();
    AppendAll(b, {"xxGET /a", "b HTTP/1.1\r\n"});
  }
  void TearDown() override {
    b.Reset();
    testing::FlowHeapTest::TearDown();
  }
  FlowBuffer b;
};

TEST_F(FlowStringTest, CompareIsCutAtTheWindow) {
  FlowString w(&b, 2, 5);  // "GET /"
  EXPECT_EQ(w.Compare(0, "GET", 3), 0);
  EXPECT_EQ(w.Compare(0, "GET /", 5), 0);
  EXPECT_EQ(w.Compare(3, "GE", 2), -1);  // " /" against "GE"
  EXPECT_EQ(w.Compare(5, "x", 1), -1);   // at the length
  EXPECT_EQ(w.Compare(0, "GET /ab", 7), -1);  // the part that fits is equal
  FlowString ge(&b, 0, 4);  // "xxGE": the text "GET " two bytes before the end
  EXPECT_EQ(ge.Compare(2, "GET ", 4), -1);
  EXPECT_EQ(FlowString().Compare(0, "a", 1), -1);
}

TEST_F(FlowStringTest, FindIsRelativeAndLimited) {
  FlowString w(&b, 2, 12);  // "GET /ab HTTP"
  EXPECT_EQ(w.Find(0, ' '), 3u);
  EXPECT_EQ(w.Find(4, ' '), 7u);
  EXPECT_EQ(w.Find(4, ' ', 6), 12u);  // not before the limit: the length
  EXPECT_EQ(w.Find(0, "/ab", 3), 4u);  // across segments
  EXPECT_EQ(w.Find(0, "1.1", 3), 12u);  // beyond the window
  EXPECT_EQ(w.Find(12, 'G'), 12u);
  FlowString past(&b, 15, 100);  // runs beyond the buffered data
  EXPECT_EQ(past.Find(0, 'z'), 100u);
  EXPECT_EQ(past.Find(0, '.'), 1u);
}

TEST_F(FlowStringTest, SubCutsToTheWindow) {
  FlowString w(&b, 2, 5);
  FlowString s = w.Sub(2, 10);
  EXPECT_EQ(s.start, 4u);
  EXPECT_EQ(s.length, 3u);
  EXPECT_EQ(w.Sub(1, 2).length, 2u);
  EXPECT_EQ(w.Sub(9, 1).length, 0u);
}

TEST_F(FlowStringTest, AccessorsReadThroughTheBuffer) {
  FlowString w(&b, 2, 3);
  EXPECT_EQ(w.At(0), 'G');
  EXPECT_EQ(w.At(4), '/');  // not limited to the window
  EXPECT_EQ(w.At(100), 0);
  char out[4] = {};
  EXPECT_EQ(w.Copy(out, 4, 3), out);
  EXPECT_EQ(std::string(out, 3), "/ab");
  EXPECT_EQ(w.Copy(out, 100, 1), nullptr);
  const uint8_t* p;
  uint64_t n;
  ASSERT_TRUE(w.GetSpan(0, &p, &n));
  EXPECT_EQ(n, 6u);  // the rest of the segment
  EXPECT_EQ(w.GetUInt16(0), ('G' << 8) | 'E');
  EXPECT_EQ(w.GetUInt32(0), 0x47455420u);
  EXPECT_EQ(w.GetUInt32LE(0), 0x20544547u);
  EXPECT_EQ(w.GetUInt32(100), 0u);
}

TEST_F(FlowStringTest, ToStringCopiesOnlyWhollyBufferedWindows) {
  lyx::string s = FlowString(&b, 2, 8).ToString();
  EXPECT_EQ(s.size(), 8u);
  EXPECT_STREQ(s.c_str(), "GET /ab ");
  lyx::string empty = FlowString(&b, 3, 0).ToString();
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(empty.owns_block());
  // Five bytes of which the last two are not buffered: absent, not zeros.
  FlowString partly(&b, b.End() - 3, 5);
  EXPECT_EQ(partly.ToString().size(), 0u);
  EXPECT_EQ(FlowString().ToString().size(), 0u);
  {
    testing::HeapExhausted none;
    EXPECT_EQ(FlowString(&b, 2, 3).ToString().size(), 0u);
  }
}

TEST_F(FlowStringTest, ToUInt16ReadsDecimalDigitsToTheWindowEnd) {
  FlowBuffer n;
  AppendAll(n, {"65536 80x 655", "35"});
  uint16_t v;
  EXPECT_FALSE(FlowString(&n, 0, 5).ToUInt16(0, &v));
  ASSERT_TRUE(FlowString(&n, 6, 3).ToUInt16(0, &v));
  EXPECT_EQ(v, 80u);
  ASSERT_TRUE(FlowString(&n, 10, 5).ToUInt16(0, &v));
  EXPECT_EQ(v, 65535u);
  ASSERT_TRUE(FlowString(&n, 10, 3).ToUInt16(1, &v));  // the window's end stops it
  EXPECT_EQ(v, 55u);
  EXPECT_FALSE(FlowString(&n, 5, 1).ToUInt16(0, &v));
}

TEST_F(FlowStringTest, UrlEncodeEscapesAllButUnreservedBytes) {
  FlowBuffer u;
  AppendAll(u, {"a b/c", "~_.-\xff%"});
  EXPECT_STREQ(FlowString(&u, 0, u.End()).UrlEncode().c_str(), "a%20b%2Fc~_.-%FF%25");
  EXPECT_EQ(FlowString(&u, 5, 100).UrlEncode().size(), 0u);
}

}  // namespace
}  // namespace zorv

// Start lines of the text request/response protocols and chunk size lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/web/start_line.h"

namespace zorv::testing {
namespace {

WebMethodList Methods() {
  WebMethodList m;
  for (const char* name : {"GET", "POST", "HEAD", "PUT", "DELETE", "CONNECT", "OPTIONS"})
    m.push_back(WebMethod{name, static_cast<uint16_t>(std::string(name).size()), false});
  return m;
}

std::string Text(const FlowString& f) {
  std::string s(f.length, '\0');
  if (f.length && !f.Copy(&s[0], 0, f.length)) return "<unbuffered>";
  return s;
}

struct Case {
  const char* bytes;
  bool strict;
  bool judged;
  int32_t kind;
  uint64_t position;  // after the call
};

TEST(WebStartLineTest, JudgesLinesAsTheyArrive) {
  const Case cases[] = {
      {"GET /a HTTP/1.1\r\n", true, true, StartLine::kRequest, 17},
      {"\r\n \tGET / HTTP/1.0\r\n", true, true, StartLine::kRequest, 20},
      {"GET / HTTP/1.1\n", true, true, StartLine::kRequest, 15},
      {"\r\n\r\n  ", true, false, StartLine::kUndecided, 6},
      {"GE", true, false, StartLine::kUndecided, 0},
      {"GEX", true, true, StartLine::kRejected, 0},
      {"get / HTTP/1.1\r\n", true, true, StartLine::kRejected, 0},
      {"GET / HTTPS/1.1\r\n", true, true, StartLine::kRejected, 0},
      {"GET /\r\n", true, true, StartLine::kRejected, 0},
      {"GET / HT\rTP/1.1\r\n", true, true, StartLine::kRejected, 0},
      {"GET / HTTP\r\n", true, true, StartLine::kRejected, 0},
      {"GET / HTTP/1.1", true, false, StartLine::kRequest, 0},
      {"HTTP/1.1 200 OK Fine\r\n", true, true, StartLine::kStatus, 22},
      {"HTTP/1.1 2000 OK\r\n", true, true, StartLine::kRejected, 0},
      {"HTTP/1.1 20 OK\r\n", true, true, StartLine::kRejected, 0},
      {"XYZ/1.1 200 OK\r\n", true, true, StartLine::kRejected, 0},
      {"XYZ/1.1 200 OK\r\n", false, true, StartLine::kStatus, 16},
      {"HTTPX 200 OK\r\n", true, true, StartLine::kRejected, 0},
      {"", true, false, StartLine::kUndecided, 0},
      // Methods that share a first byte: each one is still tried.
      {"PUT /a HTTP/1.1\r\n", true, true, StartLine::kRequest, 17},
      {"POST /a HTTP/1.1\r\n", true, true, StartLine::kRequest, 18},
      {"P", true, false, StartLine::kUndecided, 0},
      {"PU", true, false, StartLine::kUndecided, 0},
      {"PUX / HTTP/1.1\r\n", true, true, StartLine::kRejected, 0},
      {"OPTIONS * HTTP/1.1\r\n", true, true, StartLine::kRequest, 20},
      {"OPTIONSX * HTTP/1.1\r\n", true, true, StartLine::kRejected, 0},
      {"ZET / HTTP/1.1\r\n", true, true, StartLine::kRejected, 0},
  };
  WebMethodList methods = Methods();
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.bytes, std::string(c.bytes).size()));
    StartLine line(&methods, "HTTP");
    uint64_t position = 0;
    EXPECT_EQ(line.Parse(b, position, c.strict), c.judged) << c.bytes;
    EXPECT_EQ(line.kind, c.kind) << c.bytes;
    EXPECT_EQ(position, c.position) << c.bytes;
  }
}

TEST(WebStartLineTest, FieldsAreWindowsOfTheBufferAcrossSegments) {
  WebMethodList methods = Methods();
  FlowBuffer b;
  ASSERT_TRUE(b.Append("HTTP/1.1 404 Not ", 17));
  ASSERT_TRUE(b.Append("Found Here\r\nX", 13));
  StartLine line(&methods, "HTTP");
  uint64_t position = 0;
  ASSERT_TRUE(line.Parse(b, position, true));
  EXPECT_EQ(line.kind, StartLine::kStatus);
  EXPECT_EQ(Text(line.fields[0]), "HTTP/1.1");
  EXPECT_EQ(Text(line.fields[1]), "404");
  EXPECT_EQ(Text(line.fields[2]), "Not Found Here");
  EXPECT_EQ(position, 29u);
}

TEST(WebStartLineTest, ExtraMethodsMatchAfterTheListedOnes) {
  WebMethodList methods = Methods();
  methods.push_back(WebMethod{"PROPFIND", 8, false});
  FlowBuffer b;
  ASSERT_TRUE(b.Append("PROPFIND /d HTTP/1.1\r\n", 22));
  StartLine line(&methods, "HTTP");
  uint64_t position = 0;
  ASSERT_TRUE(line.Parse(b, position, true));
  EXPECT_EQ(line.kind, StartLine::kRequest);
  EXPECT_EQ(Text(line.fields[0]), "PROPFIND");
}

TEST(WebStartLineTest, ParsingAfterTheEndWaits) {
  WebMethodList methods = Methods();
  FlowBuffer b;
  ASSERT_TRUE(b.Append("GET", 3));
  StartLine line(&methods, "HTTP");
  uint64_t position = 10;
  EXPECT_FALSE(line.Parse(b, position, true));
  EXPECT_EQ(line.kind, StartLine::kUndecided);
  EXPECT_EQ(position, 10u);
}

struct ChunkCase {
  const char* bytes;
  bool complete;
  int32_t status;
  uint64_t size;
  uint64_t line_length;
};

TEST(WebChunkHeaderTest, SizeLines) {
  const ChunkCase cases[] = {
      {"5;name=x\r\nhello", true, ChunkHeader::kParsed, 5, 10},
      {"1aF\r\n", true, ChunkHeader::kParsed, 0x1AF, 5},
      {"0\r\n\r\n", true, ChunkHeader::kParsed, 0, 3},
      {"zz\r\n", true, ChunkHeader::kInvalid, 0, 4},
      {"\r\n", true, ChunkHeader::kInvalid, 0, 2},
      {"10", false, ChunkHeader::kNone, 0, 0},
      {"5\n", false, ChunkHeader::kNone, 0, 0},
      // Sizes whose end would overflow the stream offsets are refused.
      {"FFFFFFFFFFFFFFFF\r\n", true, ChunkHeader::kInvalid, 0, 18},
      {"4000000000000001\r\n", true, ChunkHeader::kInvalid, 0, 18},
      {"4000000000000000\r\n", true, ChunkHeader::kParsed, uint64_t{1} << 62, 18},
  };
  for (const ChunkCase& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.bytes, std::string(c.bytes).size()));
    ChunkHeader h;
    EXPECT_EQ(h.Parse(b, 0), c.complete) << c.bytes;
    EXPECT_EQ(h.status, c.status) << c.bytes;
    if (c.status == ChunkHeader::kParsed) EXPECT_EQ(h.size, c.size) << c.bytes;
    if (c.complete) EXPECT_EQ(h.line_length, c.line_length) << c.bytes;
  }
}

TEST(WebNumbersTest, RadixDigitsUpToTheFirstOtherByte) {
  FlowBuffer b;
  ASSERT_TRUE(b.Append("4294967295x4294967296", 21));
  uint32_t v32 = 0;
  EXPECT_TRUE(ParseFlowUInt32(b, 10, 0, 21, &v32, 0xFFFFFFFFu));
  EXPECT_EQ(v32, 0xFFFFFFFFu);
  EXPECT_FALSE(ParseFlowUInt32(b, 10, 11, 21, &v32, 0xFFFFFFFFu));
  uint64_t v64 = 0;
  EXPECT_TRUE(ParseFlowUInt64(b, 10, 11, 21, &v64, ~uint64_t{0}));
  EXPECT_EQ(v64, 4294967296u);
  EXPECT_FALSE(ParseFlowUInt64(b, 10, 10, 21, &v64, ~uint64_t{0}));
}

}  // namespace
}  // namespace zorv::testing

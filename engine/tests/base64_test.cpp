// Base64 decoding: the RFC 4648 vectors, white space, padding rules,
// hostile input and the heap-backed form.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "zorv/base64.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

// Decodes through GetDecodedLen and a target of exactly that size, the way
// callers do; "<invalid>" when either step refuses.
std::string Decoded(const std::string& in) {
  Base64Decoder d(in.data(), in.size());
  uint64_t n = d.GetDecodedLen();
  std::string out(n, '\0');
  uint64_t written = 99;
  if (!d.Decode(reinterpret_cast<uint8_t*>(out.data()), n, &written)) return "<invalid>";
  EXPECT_EQ(written, n) << in;
  return out;
}

TEST(Base64, DecodesTheRfc4648Vectors) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},           {"Zg==", "f"},         {"Zm8=", "fo"},         {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
  };
  for (auto& c : cases) EXPECT_EQ(Decoded(c.in), c.out) << c.in;
}

TEST(Base64, AcceptsWhiteSpaceAndMissingPadding) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"Zm9v\r\nYmFy", "foobar"},
      {"  Zm9v YmE=\n", "fooba"},
      {"Z\tg\r\n=\r\n=", "f"},
      {"Zg==\r\n", "f"},
      {"////", "\xff\xff\xff"},
      {"++++", "\xfb\xef\xbe"},
      {"AAAA", std::string(3, '\0')},
  };
  for (auto& c : cases) EXPECT_EQ(Decoded(c.in), c.out) << c.in;
}

TEST(Base64, RefusesInvalidInput) {
  const std::string cases[] = {
      "Z",          // a group of one character
      "Zm9vY",      // the same after whole groups
      "Zg=",        // padding that does not complete the group
      "Z===",       // too much padding
      "Zm9=v",      // data after padding
      "Zg==Zg==",   // a second group after padding
      "=Zg",        // padding first
      "Zm9v!",      // outside the alphabet
      "Zm9-",       // the URL alphabet is not this one
      "Zm9_",
      std::string("Zm\0v", 4),
      "Zm9v\x80",
      "Zm9vYmFy\v",  // only space, tab, CR and LF are skipped
  };
  for (auto& in : cases) {
    Base64Decoder d(in.data(), in.size());
    EXPECT_EQ(d.GetDecodedLen(), 0u) << in;
    uint8_t out[16];
    uint64_t written = 7;
    EXPECT_FALSE(d.Decode(out, sizeof(out), &written)) << in;
    EXPECT_EQ(written, 0u) << in;
  }
}

TEST(Base64, RespectsTheTargetSize) {
  std::string in = "Zm9vYmFy";
  Base64Decoder d(in.data(), in.size());
  uint8_t out[8] = {};
  for (uint64_t capacity : {0u, 1u, 5u}) EXPECT_FALSE(d.Decode(out, capacity)) << capacity;
  EXPECT_FALSE(d.Decode(nullptr, 6));
  EXPECT_TRUE(d.Decode(out, 6));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "foobar");
  EXPECT_EQ(out[6], 0) << "nothing written past the decoded bytes";
  Base64Decoder none(static_cast<const char*>(nullptr), 100);
  EXPECT_EQ(none.GetDecodedLen(), 0u);
  EXPECT_TRUE(none.Decode(nullptr, 0));
}

// Every byte value at every position within a group.
TEST(Base64, RoundTripsEveryByteValue) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (size_t shift = 0; shift < 3; ++shift) {
    std::string plain = std::string(shift, 'x') + bytes;
    std::string text;
    for (size_t i = 0; i < plain.size(); i += 3) {
      uint32_t v = 0;
      size_t n = std::min<size_t>(3, plain.size() - i);
      for (size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<uint8_t>(plain[i + k]) : 0);
      for (size_t k = 0; k < 4; ++k) text += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    EXPECT_EQ(Decoded(text), plain) << shift;
  }
}

TEST(Base64, DecodesIntoAHeapBuffer) {
  int64_t before = testing::LiveHeapBytes();
  std::string in = "Zm9v\r\nYmFy";
  Base64Decoder d(in.data(), in.size());
  {
    lyx::buffer<char> out;
    ASSERT_TRUE(out.assign("stale", 5));
    ASSERT_TRUE(d.Decode(out));
    EXPECT_EQ(std::string(out.data(), out.size()), "foobar");

    std::string bad = "Zm9v!";
    EXPECT_FALSE(Base64Decoder(bad.data(), bad.size()).Decode(out));
    EXPECT_EQ(out.data(), nullptr);

    ASSERT_TRUE(d.Decode(out));
    {
      testing::HeapExhausted exhausted;
      ClearError();
      EXPECT_FALSE(d.Decode(out));
      EXPECT_EQ(LastError(), 12);
      EXPECT_TRUE(out.empty());
    }
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

}  // namespace
}  // namespace zorv

// The byte buffer the decompressor fills: its layout, ownership of the
// block, and the object freed by its pool word.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "engine_fixture.h"
#include "zorv/lyx/buffer.h"

namespace zorv {
namespace {

using Buffer = lyx::buffer<char>;

std::string Text(const Buffer& b) { return std::string(b.data() ? b.data() : "", b.size()); }

TEST(Buffer, LayoutIsVtableDataSize) {
  Buffer b;
  ASSERT_TRUE(b.assign("abc", 3));
  auto* words = reinterpret_cast<const uint64_t*>(&b);
  EXPECT_EQ(sizeof(Buffer), 24u);
  EXPECT_EQ(reinterpret_cast<const char*>(words[1]), b.data());
  EXPECT_EQ(words[2], 3u);
}

TEST(Buffer, ResizeKeepsThePrefixAndZeroesTheRest) {
  struct Case {
    uint64_t size;
    std::string text;
  } cases[] = {
      {8, std::string("abcd\0\0\0\0", 8)}, {2, "ab"}, {4, "abcd"}, {0, ""},
  };
  for (auto& c : cases) {
    Buffer b;
    ASSERT_TRUE(b.assign("abcd", 4));
    ASSERT_TRUE(b.resize(c.size)) << c.size;
    EXPECT_EQ(Text(b), c.text) << c.size;
    EXPECT_EQ(b.data() == nullptr, c.size == 0) << "an empty buffer holds no block";
  }
}

TEST(Buffer, RefusedAllocationsLeaveTheBufferAsItWas) {
  Buffer b;
  ASSERT_TRUE(b.assign("keep", 4));
  const char* block = b.data();
  {
    testing::HeapExhausted exhausted;
    EXPECT_FALSE(b.resize(100));
    EXPECT_FALSE(b.resize(2));
    EXPECT_FALSE(b.assign("other", 5));
    EXPECT_FALSE(b.resize(~uint64_t{0}));
  }
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(Text(b), "keep");
  EXPECT_FALSE(b.assign(nullptr, 3));
  EXPECT_EQ(Text(b), "keep");
}

TEST(Buffer, DestroyingFreesTheBlockAndThePooledObject) {
  int64_t before = testing::LiveHeapBytes();
  {
    Buffer b;
    ASSERT_TRUE(b.assign("some bytes", 10));
    Buffer moved(std::move(b));
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(Text(moved), "some bytes");
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);

  Buffer* pooled = new (kLocalPool) Buffer;
  ASSERT_NE(pooled, nullptr);
  ASSERT_TRUE(pooled->resize(4096));
  EXPECT_GT(testing::LiveHeapBytes(), before + 4096);
  delete pooled;
  EXPECT_EQ(testing::LiveHeapBytes(), before);

  Buffer b;
  ASSERT_TRUE(b.assign("handed over", 11));
  char* block = b.release();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(std::string(block, 11), "handed over");
  murb_free_local(block);
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

}  // namespace
}  // namespace zorv

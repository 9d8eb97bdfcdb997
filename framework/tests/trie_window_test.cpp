// Trie look-ups of flow-buffer windows: in one segment, across segments,
// and over bytes that are not buffered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "framework/trie_window.h"

namespace zorv {
namespace {

std::vector<int> g_found;
void Collect(const char*, uint64_t, uint64_t, uint64_t, void*, int id) { g_found.push_back(id); }

TEST(TrieWindow, FindsWholeWindowsWhereverTheirBytesLie) {
  int64_t before = testing::LiveHeapBytes();
  {
    nocase_trie names;
    ASSERT_TRUE(names.insert("host", 1));
    ASSERT_TRUE(names.insert("user-agent", 2));
    FlowBuffer buffer;
    ASSERT_TRUE(buffer.Append("xxHOST", 6));  // one segment
    ASSERT_TRUE(buffer.Append("user-", 5));   // "user-agent" spans two
    ASSERT_TRUE(buffer.Append("agent", 5));
    struct Case {
      uint64_t start, length;
      std::vector<int> ids;
    } cases[] = {
        {2, 4, {1}},    // in place, case folded
        {6, 10, {2}},   // copied from two segments
        {2, 3, {}},     // a prefix of a name finds nothing
        {6, 11, {}},    // past the buffered bytes: nothing
        {0, 0, {}},
    };
    for (auto& c : cases) {
      g_found.clear();
      FlowString window{&buffer, c.start, c.length};
      EXPECT_EQ(LookupWindow(names, window, &Collect, nullptr), c.ids.size()) << c.start << "+" << c.length;
      EXPECT_EQ(g_found, c.ids);
    }
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

}  // namespace
}  // namespace zorv

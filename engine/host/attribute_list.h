// The attributes of one report record, kept compactly: every value is one
// entry of a single byte string (its name, the frame it was first seen in,
// its text), so that a record costs little more than the text it reports.
// Entries keep the order they were added in; a name's values are read in
// that order, names in the order of their first value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorv {

// One distinct value of an attribute and the frame it was first seen in.
struct AttributeValue {
  uint64_t frame = 0;
  std::string text;
};

class AttributeList {
 public:
  // At most this many distinct values per name; more are dropped.
  static constexpr size_t kMaxValuesPerName = 32;
  // Names are the plug-ins' own and short; a longer one is cut to this.
  static constexpr size_t kMaxNameBytes = 255;

  // Adds `value` under `name` unless the name holds it already or holds
  // kMaxValuesPerName values.
  void Add(std::string_view name, std::string_view value, uint64_t frame);

  bool empty() const { return data_.empty(); }
  // Bytes held (for the memory accounting of the report).
  size_t capacity() const { return data_.capacity(); }
  void ShrinkToFit() { data_.shrink_to_fit(); }

  // Calls f(name, value, first) for every value, grouped by name (names in
  // the order of their first value); `first` is true for a name's first.
  template <typename F>
  void ForEach(F f) const {
    std::vector<std::string_view> names;
    Entry e;
    for (size_t at = 0; Next(at, e);) {
      bool seen = false;
      for (std::string_view n : names) seen = seen || n == e.name;
      if (!seen) names.push_back(e.name);
    }
    for (std::string_view name : names) {
      bool first = true;
      for (size_t at = 0; Next(at, e);) {
        if (e.name != name) continue;
        f(name, e.value, first);
        first = false;
      }
    }
  }

  // Grouped by name, as ForEach reads them; and back.
  std::vector<std::pair<std::string, std::vector<AttributeValue>>> Unpack() const;
  static AttributeList Pack(const std::vector<std::pair<std::string, std::vector<AttributeValue>>>& named);

 private:
  struct Entry {
    std::string_view name;
    uint64_t frame = 0;
    std::string_view value;
  };
  // The entry at `at`, and `at` moved past it; false at the end.
  bool Next(size_t& at, Entry& e) const;

  // Entries: name length (1 byte), name, frame and value length (LEB128),
  // value.
  std::string data_;
};

}  // namespace zorv

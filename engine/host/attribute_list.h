// The attributes of one report record, kept compactly: every value is one
// entry of a single block (its name, the frame it was first seen in, its
// bytes), so that a record costs little more than the text it reports.  A
// value of printable bytes reads as itself; any other reads as "0x" and
// its bytes in hex, and is kept as its bytes, half its text.  Entries keep
// the order they were added in; a name's values are read in that order,
// names in the order of their first value.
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

  // Adds the value of `bytes` under `name` unless the name holds a value
  // that reads the same already or holds kMaxValuesPerName values.
  void Add(std::string_view name, std::string_view bytes, uint64_t frame);

  bool empty() const { return data_.empty(); }
  // Bytes held (for the memory accounting of the report).
  size_t capacity() const { return data_.capacity(); }
  void ShrinkToFit() { data_.shrink_to_fit(); }

  // How `bytes` reads: itself when printable, else "0x" and hex.
  static bool Printable(std::string_view bytes);
  static void AppendText(std::string& out, std::string_view bytes);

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
    std::string text;
    for (std::string_view name : names) {
      bool first = true;
      for (size_t at = 0; Next(at, e);) {
        if (e.name != name) continue;
        if (e.printable) {
          f(name, e.value, first);
        } else {
          text.clear();
          AppendText(text, e.value);
          f(name, std::string_view(text), first);
        }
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
    bool printable = true;
    std::string_view value;  // its bytes
  };
  // The entry at `at`, and `at` moved past it; false at the end.
  bool Next(size_t& at, Entry& e) const;
  static bool ReadsSame(const Entry& e, bool printable, std::string_view bytes);
  void Append(const void* bytes, size_t n);

  // Entries: name length (1 byte), name, frame and twice the value's
  // length plus 1 when it is not printable (LEB128), the value's bytes.
  // A vector: it grows by what is added (and an eighth), not twofold.
  std::vector<char> data_;
};

}  // namespace zorv

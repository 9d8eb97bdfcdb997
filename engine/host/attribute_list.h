// The attributes of one report record, kept compactly: every value is one
// entry of a single block (its name, the frame it was seen in, its bytes),
// so that a record costs little more than the text it reports.  Every value
// is kept, repeated ones too, in the order it was added, up to two bounds
// that keep one record from taking the memory of the whole report: a name
// keeps its first kMaxValuesPerName values (the others are counted), and a
// value its first kMaxValueBytes bytes (with its full length).  A value of
// printable bytes reads as itself; any other reads as "0x" and its bytes in
// hex, and is kept as its bytes, half its text.  A name's values are read
// in their order, names in the order of their first value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorv {

// One value of an attribute as it is kept: the frame it was seen in, its
// bytes (the first kMaxValueBytes of them), and its full length.
struct AttributeValue {
  uint64_t frame = 0;
  std::string bytes;
  uint64_t length = 0;
  bool cut() const { return length > bytes.size(); }
};

// The values of one name, and how many more of them were left out.
struct NamedValues {
  std::string name;
  std::vector<AttributeValue> values;
  uint64_t left_out = 0;
};

// How a value reads, handed to AttributeList::ForEach.
struct AttributeView {
  std::string_view name;
  std::string_view text;  // the value's bytes, or "0x" and their hex
  uint64_t length = 0;    // the value's full length in bytes
  bool cut = false;       // only its first kMaxValueBytes bytes were kept
  bool first = false;     // the name's first value
  bool last = false;      // the name's last value
  uint64_t left_out = 0;  // on the last: the name's values left out
};

class AttributeList {
 public:
  // A name keeps at most this many values in one record; later ones are
  // counted as left out.
  static constexpr size_t kMaxValuesPerName = 1024;
  // A value keeps at most this many of its bytes, and its full length.
  static constexpr size_t kMaxValueBytes = 512;
  // Names are the plug-ins' own and short; a longer one is cut to this.
  static constexpr size_t kMaxNameBytes = 255;

  AttributeList() = default;
  AttributeList(AttributeList&&) noexcept = default;
  AttributeList& operator=(AttributeList&&) noexcept = default;
  AttributeList(const AttributeList& other);
  AttributeList& operator=(const AttributeList& other);

  // Adds `bytes` under `name`: a value whose full length is `length` (more
  // than bytes.size() when the caller kept only its beginning; bytes past
  // kMaxValueBytes are cut here).  Counted as left out when the name holds
  // kMaxValuesPerName values.
  void Add(std::string_view name, std::string_view bytes, uint64_t length, uint64_t frame);
  void Add(std::string_view name, std::string_view bytes, uint64_t frame) { Add(name, bytes, bytes.size(), frame); }
  // Every value of `other`, in its order, seen in `frame`, and what it left
  // out; `other` is emptied.
  void TakeAll(AttributeList& other, uint64_t frame);
  // `count` more values of `name` left out.
  void LeaveOut(std::string_view name, uint64_t count);

  bool empty() const { return data_.empty() && !index_; }
  // Bytes held (for the memory accounting of the report).
  size_t capacity() const { return data_.capacity(); }
  void ShrinkToFit() { data_.shrink_to_fit(); }

  // How `bytes` reads: itself when printable, else "0x" and hex.
  static bool Printable(std::string_view bytes);
  static void AppendText(std::string& out, std::string_view bytes);

  // Calls f(const AttributeView&) for every value, grouped by name (names
  // in the order of their first value, a name's values in theirs).
  template <typename F>
  void ForEach(F f) const {
    const std::vector<Grouped>& order = Group();
    thread_local std::string text;  // a hex text; kept for the next record
    AttributeView view;
    for (size_t i = 0; i < order.size(); ++i) {
      const Entry& e = order[i].entry;
      view.name = e.name;
      view.first = i == 0 || order[i - 1].name_index != order[i].name_index;
      view.last = i + 1 == order.size() || order[i + 1].name_index != order[i].name_index;
      view.length = e.length;
      view.cut = e.length > e.value.size();
      view.left_out = view.last ? LeftOut(e.name) : 0;
      if (e.printable) {
        view.text = e.value;
      } else {
        text.clear();
        AppendText(text, e.value);
        view.text = text;
      }
      f(view);
    }
  }

  // Grouped by name, as ForEach reads them; and back.
  std::vector<NamedValues> Unpack() const;
  static AttributeList Pack(const std::vector<NamedValues>& named);

 private:
  struct Entry {
    std::string_view name;
    uint64_t frame = 0;
    bool printable = true;
    uint64_t length = 0;     // the value's full length
    std::string_view value;  // its bytes kept
  };
  struct Grouped {
    uint32_t name_index;  // the order of the name's first value
    Entry entry;
  };
  // Per name: values kept and left out.  Made only once the block is large
  // enough for a name to reach kMaxValuesPerName (kIndexFromBytes), so
  // that the many small records carry no more than a pointer for it.
  struct Counts {
    uint64_t kept = 0;
    uint64_t left_out = 0;
  };
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };
  using Index = std::unordered_map<std::string, Counts, NameHash, std::equal_to<>>;
  // Below this many bytes no name can hold kMaxValuesPerName entries
  // (each takes at least three bytes: its name's length, frame and
  // value's length).
  static constexpr size_t kIndexFromBytes = 3 * kMaxValuesPerName;

  // The entry at `at`, and `at` moved past it; false at the end.
  bool Next(size_t& at, Entry& e) const;
  // The entries grouped by name, in a buffer of the calling thread that
  // the next call reuses (a report formats records by the million).
  const std::vector<Grouped>& Group() const;
  uint64_t LeftOut(std::string_view name) const;
  void BuildIndex();
  // The counts of `name` in the index (which must exist), made when new.
  Counts& CountsOf(std::string_view name);
  // Add, for a name and value already within their bounds.
  void AddKept(std::string_view name, std::string_view bytes, uint64_t length, uint64_t frame, bool printable);
  void Append(const void* bytes, size_t n);

  // Entries: name length (1 byte), name, frame, four times the kept
  // value's length plus 2 when it was cut and 1 when it is not printable
  // (LEB128), the full length when cut (LEB128), the value's bytes.  A
  // vector: it grows by what is added (and an eighth), not twofold.
  std::vector<char> data_;
  std::unique_ptr<Index> index_;
};

}  // namespace zorv

#include "attribute_list.h"

#include <utility>

namespace zorv {
namespace {

size_t NumberBytes(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

char* PutNumber(char* at, uint64_t v) {
  while (v >= 0x80) {
    *at++ = static_cast<char>(0x80 | (v & 0x7F));
    v >>= 7;
  }
  *at++ = static_cast<char>(v);
  return at;
}

bool GetNumber(const std::vector<char>& s, size_t& at, uint64_t& v) {
  v = 0;
  for (unsigned shift = 0; at < s.size() && shift < 64; shift += 7) {
    const auto b = static_cast<uint8_t>(s[at++]);
    v |= uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

constexpr char kHex[] = "0123456789abcdef";

// The low bits of an entry's length word.
constexpr uint64_t kNotPrintable = 1;
constexpr uint64_t kCut = 2;
constexpr unsigned kLengthShift = 2;

// Up to this many names a record's names are found by comparing them in
// turn; past it through a table.
constexpr size_t kNamesSearchedInTurn = 16;

}  // namespace

AttributeList::AttributeList(const AttributeList& other)
    : data_(other.data_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

AttributeList& AttributeList::operator=(const AttributeList& other) {
  if (this != &other) *this = AttributeList(other);
  return *this;
}

bool AttributeList::Printable(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) >= 0x7F) return false;
  return true;
}

void AttributeList::AppendText(std::string& out, std::string_view bytes) {
  if (Printable(bytes)) {
    out.append(bytes);
    return;
  }
  out += "0x";
  for (char c : bytes) {
    out += kHex[static_cast<uint8_t>(c) >> 4];
    out += kHex[static_cast<uint8_t>(c) & 15];
  }
}

bool AttributeList::Next(size_t& at, Entry& e) const {
  if (at >= data_.size()) return false;
  const size_t name_length = static_cast<uint8_t>(data_[at++]);
  if (name_length > data_.size() - at) return false;
  e.name = std::string_view(data_.data() + at, name_length);
  at += name_length;
  uint64_t length_and_kind = 0;
  if (!GetNumber(data_, at, e.frame) || !GetNumber(data_, at, length_and_kind)) return false;
  e.printable = (length_and_kind & kNotPrintable) == 0;
  const uint64_t value_length = length_and_kind >> kLengthShift;
  e.length = value_length;
  if ((length_and_kind & kCut) != 0 && !GetNumber(data_, at, e.length)) return false;
  if (value_length > data_.size() - at) return false;
  e.value = std::string_view(data_.data() + at, static_cast<size_t>(value_length));
  at += static_cast<size_t>(value_length);
  return true;
}

void AttributeList::Append(const void* bytes, size_t n) {
  const char* from = static_cast<const char*>(bytes);
  data_.insert(data_.end(), from, from + n);
}

void AttributeList::BuildIndex() {
  index_ = std::make_unique<Index>();
  Entry e;
  for (size_t at = 0; Next(at, e);) {
    ++CountsOf(e.name).kept;
  }
}

AttributeList::Counts& AttributeList::CountsOf(std::string_view name) {
  auto it = index_->find(name);
  if (it == index_->end()) it = index_->emplace(std::string(name), Counts{}).first;
  return it->second;
}

void AttributeList::Add(std::string_view name, std::string_view bytes, uint64_t length, uint64_t frame) {
  if (name.size() > kMaxNameBytes) name = name.substr(0, kMaxNameBytes);
  if (length < bytes.size()) length = bytes.size();
  if (bytes.size() > kMaxValueBytes) bytes = bytes.substr(0, kMaxValueBytes);
  AddKept(name, bytes, length, frame, Printable(bytes));
}

void AttributeList::AddKept(std::string_view name, std::string_view bytes, uint64_t length, uint64_t frame,
                            bool printable) {
  // Only a block this large can hold a name's last allowed value.
  if (!index_ && data_.size() >= kIndexFromBytes) BuildIndex();
  if (index_) {
    Counts& counts = CountsOf(name);
    if (counts.kept >= kMaxValuesPerName) {
      ++counts.left_out;
      return;
    }
    ++counts.kept;
  }
  const bool cut = length > bytes.size();
  const uint64_t length_and_kind =
      uint64_t{bytes.size()} << kLengthShift | (cut ? kCut : 0) | (printable ? 0 : kNotPrintable);
  const size_t need = 1 + name.size() + NumberBytes(frame) + NumberBytes(length_and_kind) +
                      (cut ? NumberBytes(length) : 0) + bytes.size();
  if (data_.size() + need > data_.capacity()) data_.reserve(data_.size() + need + data_.size() / 8);
  data_.push_back(static_cast<char>(name.size()));
  Append(name.data(), name.size());
  char numbers[30];
  char* end = PutNumber(PutNumber(numbers, frame), length_and_kind);
  if (cut) end = PutNumber(end, length);
  Append(numbers, static_cast<size_t>(end - numbers));
  Append(bytes.data(), bytes.size());
}

void AttributeList::LeaveOut(std::string_view name, uint64_t count) {
  if (count == 0) return;
  if (name.size() > kMaxNameBytes) name = name.substr(0, kMaxNameBytes);
  if (!index_) BuildIndex();
  CountsOf(name).left_out += count;
}

void AttributeList::TakeAll(AttributeList& other, uint64_t frame) {
  Entry e;
  for (size_t at = 0; other.Next(at, e);) AddKept(e.name, e.value, e.length, frame, e.printable);
  if (other.index_)
    for (const auto& [name, counts] : *other.index_) LeaveOut(name, counts.left_out);
  other.data_.clear();
  other.index_.reset();
}

uint64_t AttributeList::LeftOut(std::string_view name) const {
  if (!index_) return 0;
  auto it = index_->find(name);
  return it == index_->end() ? 0 : it->second.left_out;
}

const std::vector<AttributeList::Grouped>& AttributeList::Group() const {
  struct Scratch {
    std::vector<Grouped> entries, order;
    std::vector<std::string_view> names;
    std::vector<size_t> per_name;
    std::unordered_map<std::string_view, uint32_t> by_name;  // once names are many
  };
  thread_local Scratch s;
  s.entries.clear();
  s.names.clear();
  s.per_name.clear();
  s.by_name.clear();
  uint32_t last = 0;
  Entry e;
  for (size_t at = 0; Next(at, e);) {
    uint32_t index = last;
    if (s.names.empty() || s.names[last] != e.name) {
      index = static_cast<uint32_t>(s.names.size());
      if (s.names.size() <= kNamesSearchedInTurn) {
        for (uint32_t i = 0; i < s.names.size(); ++i)
          if (s.names[i] == e.name) index = i;
        if (index == s.names.size() && s.names.size() == kNamesSearchedInTurn)
          for (uint32_t i = 0; i < s.names.size(); ++i) s.by_name.emplace(s.names[i], i);
      } else if (auto found = s.by_name.find(e.name); found != s.by_name.end()) {
        index = found->second;
      }
      if (index == s.names.size()) {
        s.names.push_back(e.name);
        s.per_name.push_back(0);
        if (!s.by_name.empty()) s.by_name.emplace(e.name, index);
      }
      last = index;
    }
    ++s.per_name[index];
    s.entries.push_back({index, e});
  }
  // Each name's values together, in their order: a counting sort, the
  // counts turned into each name's next place.
  size_t place = 0;
  for (size_t& n : s.per_name) place += std::exchange(n, place);
  s.order.resize(s.entries.size());
  for (const Grouped& g : s.entries) s.order[s.per_name[g.name_index]++] = g;
  return s.order;
}

std::vector<NamedValues> AttributeList::Unpack() const {
  std::vector<NamedValues> named;
  const std::vector<Grouped>& order = Group();
  for (size_t i = 0; i < order.size(); ++i) {
    const Entry& e = order[i].entry;
    if (i == 0 || order[i - 1].name_index != order[i].name_index)
      named.push_back({std::string(e.name), {}, LeftOut(e.name)});
    named.back().values.push_back({e.frame, std::string(e.value), e.length});
  }
  if (index_) {
    // Names whose every value was left out (none when the bound is at
    // least one value, but the counts must not be lost).
    for (const auto& [name, counts] : *index_) {
      if (counts.left_out == 0 || counts.kept != 0) continue;
      named.push_back({name, {}, counts.left_out});
    }
  }
  return named;
}

AttributeList AttributeList::Pack(const std::vector<NamedValues>& named) {
  AttributeList list;
  for (const NamedValues& n : named) {
    for (const AttributeValue& v : n.values) list.Add(n.name, v.bytes, v.length, v.frame);
    list.LeaveOut(n.name, n.left_out);
  }
  return list;
}

}  // namespace zorv

#include "attribute_list.h"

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

// Does `text` read as the hex form of `bytes`?
bool IsHexOf(std::string_view text, std::string_view bytes) {
  if (text.size() != 2 + 2 * bytes.size() || text.substr(0, 2) != "0x") return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (text[2 + 2 * i] != kHex[b >> 4] || text[3 + 2 * i] != kHex[b & 15]) return false;
  }
  return true;
}

}  // namespace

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
  e.printable = (length_and_kind & 1) == 0;
  const uint64_t value_length = length_and_kind >> 1;
  if (value_length > data_.size() - at) return false;
  e.value = std::string_view(data_.data() + at, static_cast<size_t>(value_length));
  at += static_cast<size_t>(value_length);
  return true;
}

bool AttributeList::ReadsSame(const Entry& e, bool printable, std::string_view bytes) {
  if (e.printable == printable) return e.value == bytes;
  // Printable text that spells the hex form of a value reads as it does.
  return printable ? IsHexOf(bytes, e.value) : IsHexOf(e.value, bytes);
}

void AttributeList::Append(const void* bytes, size_t n) {
  const char* from = static_cast<const char*>(bytes);
  data_.insert(data_.end(), from, from + n);
}

void AttributeList::Add(std::string_view name, std::string_view bytes, uint64_t frame) {
  if (name.size() > kMaxNameBytes) name = name.substr(0, kMaxNameBytes);
  const bool printable = Printable(bytes);
  size_t values = 0;
  Entry e;
  for (size_t at = 0; Next(at, e);) {
    if (e.name != name) continue;
    if (ReadsSame(e, printable, bytes) || ++values >= kMaxValuesPerName) return;
  }
  const uint64_t length_and_kind = uint64_t{bytes.size()} << 1 | (printable ? 0 : 1);
  const size_t need = 1 + name.size() + NumberBytes(frame) + NumberBytes(length_and_kind) + bytes.size();
  if (data_.size() + need > data_.capacity()) data_.reserve(data_.size() + need + data_.size() / 8);
  data_.push_back(static_cast<char>(name.size()));
  Append(name.data(), name.size());
  char numbers[20];
  char* end = PutNumber(PutNumber(numbers, frame), length_and_kind);
  Append(numbers, static_cast<size_t>(end - numbers));
  Append(bytes.data(), bytes.size());
}

std::vector<std::pair<std::string, std::vector<AttributeValue>>> AttributeList::Unpack() const {
  std::vector<std::pair<std::string, std::vector<AttributeValue>>> named;
  Entry e;
  for (size_t at = 0; Next(at, e);) {
    auto* values = static_cast<std::vector<AttributeValue>*>(nullptr);
    for (auto& [n, v] : named)
      if (n == e.name) values = &v;
    if (!values) values = &named.emplace_back(std::string(e.name), std::vector<AttributeValue>{}).second;
    std::string text;
    AppendText(text, e.value);
    values->push_back({e.frame, std::move(text)});
  }
  return named;
}

AttributeList AttributeList::Pack(const std::vector<std::pair<std::string, std::vector<AttributeValue>>>& named) {
  AttributeList list;
  for (const auto& [name, values] : named)
    for (const AttributeValue& v : values) list.Add(name, v.text, v.frame);
  return list;
}

}  // namespace zorv

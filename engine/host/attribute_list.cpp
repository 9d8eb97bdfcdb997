#include "attribute_list.h"

namespace zorv {
namespace {

void PutNumber(std::string& s, uint64_t v) {
  while (v >= 0x80) {
    s += static_cast<char>(0x80 | (v & 0x7F));
    v >>= 7;
  }
  s += static_cast<char>(v);
}

bool GetNumber(const std::string& s, size_t& at, uint64_t& v) {
  v = 0;
  for (unsigned shift = 0; at < s.size() && shift < 64; shift += 7) {
    const auto b = static_cast<uint8_t>(s[at++]);
    v |= uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

bool AttributeList::Next(size_t& at, Entry& e) const {
  if (at >= data_.size()) return false;
  const size_t name_length = static_cast<uint8_t>(data_[at++]);
  if (name_length > data_.size() - at) return false;
  e.name = std::string_view(data_).substr(at, name_length);
  at += name_length;
  uint64_t value_length = 0;
  if (!GetNumber(data_, at, e.frame) || !GetNumber(data_, at, value_length)) return false;
  if (value_length > data_.size() - at) return false;
  e.value = std::string_view(data_).substr(at, static_cast<size_t>(value_length));
  at += static_cast<size_t>(value_length);
  return true;
}

void AttributeList::Add(std::string_view name, std::string_view value, uint64_t frame) {
  if (name.size() > kMaxNameBytes) name = name.substr(0, kMaxNameBytes);
  size_t values = 0;
  Entry e;
  for (size_t at = 0; Next(at, e);) {
    if (e.name != name) continue;
    if (e.value == value || ++values >= kMaxValuesPerName) return;
  }
  data_ += static_cast<char>(name.size());
  data_.append(name);
  PutNumber(data_, frame);
  PutNumber(data_, value.size());
  data_.append(value);
}

std::vector<std::pair<std::string, std::vector<AttributeValue>>> AttributeList::Unpack() const {
  std::vector<std::pair<std::string, std::vector<AttributeValue>>> named;
  Entry e;
  for (size_t at = 0; Next(at, e);) {
    auto* values = static_cast<std::vector<AttributeValue>*>(nullptr);
    for (auto& [n, v] : named)
      if (n == e.name) values = &v;
    if (!values) values = &named.emplace_back(std::string(e.name), std::vector<AttributeValue>{}).second;
    values->push_back({e.frame, std::string(e.value)});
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

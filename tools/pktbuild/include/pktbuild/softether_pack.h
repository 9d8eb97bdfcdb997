// SoftEther PACK messages for tests and captures: a big-endian element
// count, then elements of {name length + 1, name, type, value count,
// value}.  Every field can be set by hand, so that malformed messages are
// as easy to write as well-formed ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packwire {

enum Type : uint32_t { kInt = 0, kData = 1, kString = 2, kUnicode = 3, kInt64 = 4 };

inline std::string U32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

// An element with its fields as given: `name_field` is normally the name's
// length plus 1, `values` normally 1.
inline std::string RawElement(uint32_t name_field, const std::string& name, uint32_t type, uint32_t values,
                              const std::string& value) {
  return U32(name_field) + name + U32(type) + U32(values) + value;
}
inline std::string Element(const std::string& name, uint32_t type, const std::string& value) {
  return RawElement(static_cast<uint32_t>(name.size() + 1), name, type, 1, value);
}
// Typed values.
inline std::string IntValue(uint32_t v) { return U32(v); }
inline std::string SizedValue(const std::string& bytes) { return U32(static_cast<uint32_t>(bytes.size())) + bytes; }
inline std::string Int64Value(uint64_t v) { return U32(static_cast<uint32_t>(v >> 32)) + U32(static_cast<uint32_t>(v)); }

inline std::string Int(const std::string& name, uint32_t v) { return Element(name, kInt, IntValue(v)); }
inline std::string Str(const std::string& name, const std::string& text) {
  return Element(name, kString, SizedValue(text));
}

// The count, then the elements.
inline std::string Message(uint32_t count, const std::vector<std::string>& elements) {
  std::string m = U32(count);
  for (const std::string& e : elements) m += e;
  return m;
}
inline std::string Message(const std::vector<std::string>& elements) {
  return Message(static_cast<uint32_t>(elements.size()), elements);
}

}  // namespace packwire

// The smb.* attributes: the SMB1 and SMB2 command names and the field rows
// that, for every named command of a row's range, give one attribute
// "smb.v1.request.nt_create_andx.filename".
#pragma once

#include <cstdint>

#include "cifs_messages.h"
#include "zorv/lyx/string.h"

namespace zorv {
namespace cifs {

struct SmbFieldRow {
  uint8_t version;    // 1 or 2
  uint8_t direction;  // 0 request, 1 response
  uint8_t first;      // command range, inclusive
  uint8_t last;
  const char* field;  // null: the row publishes the whole message
  Dispatcher<SmbMsg>::Handler handler;
};

constexpr uint32_t kSmbFieldCount = 42;
extern const SmbFieldRow kSmbFields[kSmbFieldCount];

// The command's name in its version's table; null for a code without one.
const char* SmbCommandName(uint8_t version, uint32_t code);

// "smb." + "v1"/"v2" + "." + "request"/"response" + "." + command [+ "." + field].
lyx::string BuildSmbAttributeName(const SmbFieldRow& row, const char* command);

// Calls f(row number, command code, attribute name) for every attribute,
// rows in order, codes in increasing order; stops when f returns false.
template <typename F>
bool ForEachSmbAttribute(F&& f) {
  for (uint32_t r = 0; r < kSmbFieldCount; ++r) {
    const SmbFieldRow& row = kSmbFields[r];
    for (uint32_t code = row.first; code <= row.last; ++code) {
      const char* command = SmbCommandName(row.version, code);
      if (!command) continue;
      if (!f(r, code, BuildSmbAttributeName(row, command))) return false;
    }
  }
  return true;
}

// The context an SMB attribute is registered with, and back.
inline void* SmbContext(uint32_t row, uint32_t code) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(code << 16 | row));
}
inline uint32_t ContextRow(void* context) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context) & 0xFFFF); }
inline uint32_t ContextCode(void* context) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context) >> 16 & 0xFF);
}
// The SMB map key of a row's command: command << 16 | direction << 8 | version.
inline uint64_t SmbKey(const SmbFieldRow& row, uint32_t code) {
  return uint64_t{code} << 16 | uint64_t{row.direction} << 8 | row.version;
}

}  // namespace cifs
}  // namespace zorv

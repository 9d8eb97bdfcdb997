// The netbios.* attributes: one row per name with the message key it
// belongs to and the handler that publishes its value.
#pragma once

#include <cstdint>

#include "cifs_messages.h"

namespace zorv {
namespace cifs {

struct NetbiosRow {
  uint8_t key;
  const char* name;
  Dispatcher<NetbiosMsg>::Handler handler;
};

constexpr uint32_t kSessionRowCount = 8;
constexpr uint32_t kNameRowCount = 12;
constexpr uint32_t kDatagramRowCount = 7;

// Session service: key = the message type byte.
extern const NetbiosRow kSessionRows[kSessionRowCount];
// Name service: key = (R << 4) | OPCODE.
extern const NetbiosRow kNameRows[kNameRowCount];
// Datagram service: key = the message type byte.
extern const NetbiosRow kDatagramRows[kDatagramRowCount];

}  // namespace cifs
}  // namespace zorv

// The names of the GTP message and information element types per protocol
// version, and the total lengths of the type-value elements of versions 0
// and 1.  Each table has one row per type byte; a row without a name is a
// type nobody reports.
#pragma once

#include <cstdint>

namespace zorv {

struct GtpRow {
  uint8_t type = 0;
  uint16_t fixed_length = 0;  // type-value elements: total length with the type byte
  const char* name = nullptr;
};

// In the order of the plug-in's attribute arrays.
enum GtpTableIndex : uint32_t {
  kGtpV0Messages,
  kGtpV1Messages,
  kGtpV2Messages,
  kGtpV0Elements,
  kGtpV1Elements,
  kGtpV2Elements,
  kGtpTableCount,
};

struct GtpTable {
  GtpRow rows[256];
};

extern const GtpTable kGtpTables[kGtpTableCount];

}  // namespace zorv

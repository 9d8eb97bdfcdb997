// The RADIUS attribute names: one table for the standard attribute types,
// one for the sub-attributes of the 3GPP vendor-specific attribute (vendor
// 10415) and one for those of 3GPP2 (vendor 5535).  Every type number 0 to
// 255 has exactly one name in each family ("radius.user-name",
// "radius.3gpp.imsi", "radius.3gpp2.esn"); a number without a table entry
// is named "type.N" after the family's prefix ("radius.type.200").
#pragma once

#include <cstdint>

#include "zorv/lyx/string.h"

namespace zorv::radius {

struct RadiusNameTable {
  const char* prefix;
  const char* const* names;  // indexed by type number, null entries allowed
  uint32_t rows;
};

enum RadiusFamily : uint32_t {
  kStandardFamily,
  kTgppFamily,
  kTgpp2Family,
  kFamilyCount,
};

constexpr uint32_t kVendorTgpp = 10415;
constexpr uint32_t kVendorTgpp2 = 5535;
constexpr uint32_t kTypesPerFamily = 256;

// In RadiusFamily order.
extern const RadiusNameTable kRadiusNameTables[kFamilyCount];

// `out` receives the family's prefix followed by the table's name for the
// type, or by "type.N" when the table has none.
void MakeRadiusAttributeName(lyx::string& out, uint8_t type, const RadiusNameTable& table);

// The family and type a name of MakeRadiusAttributeName's form stands for;
// false for any other text.  Where a table names two types alike, the
// lower type wins.
bool FindRadiusAttributeName(const char* name, RadiusFamily* family, uint8_t* type);

}  // namespace zorv::radius

// The Diameter AVPs whose values the diameter plug-in publishes: the base
// protocol's AVP codes and their attribute names ("diameter.origin-host").
#pragma once

#include <cstdint>

namespace zorv {

struct DiameterAvpName {
  uint32_t code;
  const char* name;  // the attribute name, "diameter." included
};

constexpr uint32_t kDiameterAvpCount = 50;
extern const DiameterAvpName kDiameterAvpNames[kDiameterAvpCount];

}  // namespace zorv

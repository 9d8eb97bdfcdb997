// The identifiers of the meebo plug-in's own broker objects.
#pragma once

#include <cstdint>

namespace zorv {

inline constexpr uint32_t kModuleMeebo = 272;
inline constexpr uint32_t kIfaceMeeboApps = 13;

}  // namespace zorv

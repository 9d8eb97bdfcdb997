// The interface broker: plug-ins publish objects under (module, interface)
// pairs on each worker thread and fetch what others published.
#pragma once

#include <cstdint>

#include "zorv/api.h"

namespace zorv {

// The engine's own module and the interfaces it publishes or asks for.
// Plug-ins' modules and interfaces are declared above the engine
// (framework/module_ids.h, or the plug-in's own directory); a module
// number belongs to the plug-in that claims it (zorv/identifiers.h).
// Module numbers lie in [kFirstModule, kLastModule].
inline constexpr uint32_t kFirstModule = 256;
inline constexpr uint32_t kLastModule = 511;
inline constexpr uint32_t kModuleEngine = 276;

inline constexpr uint32_t kIfaceDiag = 1;            // IDiag, every module that keeps counters
inline constexpr uint32_t kIfaceCustomClassify = 12; // ICustomClassify, "customrule.NAME" rules
inline constexpr uint32_t kIfaceDecompressor = 23;   // Decompressor, of kModuleEngine

class MURB_API InterfaceBroker {
 public:
  // Process-wide: names a module.  False when the number or the name is
  // taken by another module.
  static bool RegisterModule(uint32_t module, const char* name);
  // The number of a registered module name, 0 when unknown.
  static uint32_t GetModuleId(const char* name);
  static const char* GetModuleName(uint32_t module);

  // Per worker thread.  Publishing does not need a registered module.
  // False when the pair is already published on this thread.
  static bool RegisterInterface(uint32_t module, uint32_t iface, void* object);
  // Removes the pair only when it still holds `object`.
  static bool UnregisterInterface(uint32_t module, uint32_t iface, void* object);
  // Null when nothing is published under the pair on this thread.
  static void* GetInterface(uint32_t module, uint32_t iface);

  template <typename T>
  static T* Get(uint32_t module, uint32_t iface) {
    return static_cast<T*>(GetInterface(module, iface));
  }
};

}  // namespace zorv

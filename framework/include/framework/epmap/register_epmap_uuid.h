// The DCE/RPC interface registry of the epmap plug-in, (kModuleEpmap, kIfaceEpmapUuids) on every
// worker thread: a bind to a registered interface pushes the entry's
// protocol identifiers and leaves its parent identifier current.  Register
// from your Initialize on each thread and unregister from ExitThread,
// fetching the registry again there (epmap may have ended its thread
// first); without the epmap plug-in there is no registry.
#pragma once

#include <cstdint>

#include "zorv/broker.h"
#include "framework/epmap/epmap_key.h"
#include "zorv/lyx/list.h"
#include "framework/module_ids.h"

namespace zorv {

class IRegisterEpmapUuid {
 public:
  // False when the key is registered already (the first registration
  // stays) or memory ran out.  A parent of 0 means the last identifier.
  virtual bool RegisterList(const EpmapKey& key, const lyx::list<int32_t>& ids, int32_t parent) = 0;
  // [id] when parent is 0 or id, else [parent, id].
  virtual bool Register(const EpmapKey& key, int32_t id, int32_t parent) = 0;
  virtual void Unregister(const EpmapKey& key) = 0;

 protected:
  ~IRegisterEpmapUuid() = default;
};

// The calling thread's registry, null when epmap is not loaded.
inline IRegisterEpmapUuid* EpmapRegistry() {
  return InterfaceBroker::Get<IRegisterEpmapUuid>(kModuleEpmap, kIfaceEpmapUuids);
}

}  // namespace zorv

// Constant tables of DCE/RPC interfaces that a plug-in names through the
// epmap plug-in's registry (kModuleEpmap, kIfaceEpmapUuids): each row is registered with
// Register (key, protocol, parent), so a bind pushes the parent and then
// the row's protocol and leaves the parent current.
#pragma once

#include <cstdint>

#include "framework/epmap/register_epmap_uuid.h"
#include "zorv/protocol.h"

namespace zorv {

struct RpcInterfaceRow {
  const char* uuid;  // lower-case text, 36 characters
  uint8_t major_version;
  const char* protocol;
};

// From the plug-in's Initialize: every row, in order, on the calling
// thread's registry; a key registered first by another plug-in keeps that
// registration.  Nothing without the epmap plug-in.
inline void RegisterRpcInterfaces(const RpcInterfaceRow* rows, uint32_t count, const char* parent) {
  IRegisterEpmapUuid* registry = EpmapRegistry();
  if (!registry) return;
  const int32_t parent_id = GetProtocolId(parent);
  for (uint32_t i = 0; i < count; ++i) {
    EpmapKey key;
    if (MakeEpmapKey(rows[i].uuid, rows[i].major_version, key))
      registry->Register(key, GetProtocolId(rows[i].protocol), parent_id);
  }
}

// From ExitThread: the registry the broker still has.
inline void UnregisterRpcInterfaces(const RpcInterfaceRow* rows, uint32_t count) {
  IRegisterEpmapUuid* registry = EpmapRegistry();
  if (!registry) return;
  for (uint32_t i = 0; i < count; ++i) {
    EpmapKey key;
    if (MakeEpmapKey(rows[i].uuid, rows[i].major_version, key)) registry->Unregister(key);
  }
}

}  // namespace zorv

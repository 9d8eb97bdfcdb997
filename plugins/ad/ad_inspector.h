// The ad plug-in: names binds to the Windows directory RPC interfaces
// (ACTIVDIR and the interface's own name) through the epmap plug-in's
// interface registry; it parses nothing itself.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/epmap/rpc_interface_table.h"

namespace zorv {

// The directory interfaces in registration order.
extern const RpcInterfaceRow kDirectoryInterfaces[];
extern const uint32_t kDirectoryInterfaceCount;

class AdInspector : public DeclaredPlugin<AdInspector> {
 public:
  static constexpr const char* kProtocols[] = {"ACTIVDIR", "LSARPC",   "SAMR",     "NETLOGON", "DSSETUP",
                                               "AD_BKUP",  "AD_RSTOR", "AD_DSROL", "AD_DSAOP", "AD_DRS",
                                               "AD_FRS",   "AD_XDS",   "AD_NSP"};
  // The parent name of every interface the table names.
  enum : uint32_t { kActiveDirectory };

  // Registers every row with the registry, when epmap is loaded.
  void OnBind();
  void OnUnbind();
  // Always kDone.
  InspectFn Inspect;
};

}  // namespace zorv

// The ad plug-in: names binds to the Windows directory RPC interfaces
// (ACTIVDIR and the interface's own name) through the epmap plug-in's
// interface registry; it parses nothing itself.
#pragma once

#include <cstdint>

#include "framework/epmap/rpc_interface_table.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"

namespace zorv {

// The directory interfaces in registration order.
extern const RpcInterfaceRow kDirectoryInterfaces[];
extern const uint32_t kDirectoryInterfaceCount;

class AdInspector : public Inspector, public PluginImpl<AdInspector> {
 public:
  // Registers every row with the registry, when epmap is loaded.
  void Initialize();
  void ExitThread();
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kDone; }
};

bool InitAdPlugin();

}  // namespace zorv

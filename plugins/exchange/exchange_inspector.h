// The exchange plug-in: names binds to the Exchange RPC interfaces
// (EXCHANGE and the interface's own name) through the epmap plug-in's
// interface registry, and TLS connections to the hosted Exchange service
// by server name (EXCHAGOL).
#pragma once

#include <cstdint>

#include "framework/epmap/rpc_interface_table.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"

namespace zorv {

extern const RpcInterfaceRow kExchangeInterfaces[];
extern const uint32_t kExchangeInterfaceCount;

class ExchangeInspector : public Inspector, public PluginImpl<ExchangeInspector> {
 public:
  void Initialize();
  void ExitThread();
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  // The exact host names: EXCHAGOL, 0x80.
  uint32_t PushExchagol(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Sub-domains of the service domain: EXCHAGOL only for the "pod" hosts.
  uint32_t CheckPodHost(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t exchagol_id() const { return exchagol_id_; }

 private:
  int32_t exchagol_id_ = 0;
};

bool InitExchangePlugin();

}  // namespace zorv

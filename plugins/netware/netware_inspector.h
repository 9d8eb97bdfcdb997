// The netware plug-in: NetWare Core Protocol over TCP (ports 396, 524 and
// 1366) is NETWARE when the client's first data opens with the request
// signature "DmdT" and the server's first data with the reply signature
// "tNcP".
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/plugin.h"

namespace zorv {

class NetwareInspector : public Inspector, public PluginImpl<NetwareInspector> {
 public:
  static constexpr uint16_t kPorts[] = {396, 524, 1366};

  // Adds the three TCP port rules.
  void Initialize();
  // Removes them.
  void ExitThread();

  // The client's first data (then, through the parent's callback, the
  // server's): 2 while waiting for the reply, 0x80 named, 0x40 refused.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int32_t netware_id() const { return netware_id_; }

 private:
  int32_t netware_id_ = 0;
  IpPortRuleStore* port_rules_ = nullptr;
};

bool InitNetwarePlugin();

}  // namespace zorv

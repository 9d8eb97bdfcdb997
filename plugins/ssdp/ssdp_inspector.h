// The ssdp plug-in: the Simple Service Discovery Protocol of UPnP on UDP
// and TCP port 1900.  A NOTIFY or M-SEARCH request line, or a status line
// (an answer to M-SEARCH) whose headers carry "ST", followed by a whole
// header block, is SSDP.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/plugin.h"
#include "framework/web/start_line.h"

namespace zorv {

class SsdpInspector : public Inspector, public PluginImpl<SsdpInspector> {
 public:
  static constexpr uint16_t kPort = 1900;
  // A TCP message whose start line and headers are not whole within this
  // many bytes is not waited for any longer.
  static constexpr uint64_t kMaxMessage = 8192;

  SsdpInspector();

  // Adds the UDP and TCP port rules.
  void Initialize();
  // Removes them.
  void ExitThread();

  // A message of either direction: 0x80 named, 1 while a TCP message is
  // still incomplete, 0x40 refused.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int32_t ssdp_id() const { return ssdp_id_; }
  const WebMethodList& methods() const { return methods_; }

 private:
  uint32_t Refuse(Conn& conn);
  uint32_t Wait(Conn& conn, FlowBuffer& b, uint8_t proto);

  int32_t ssdp_id_ = 0;
  WebMethodList methods_;
  IpPortRuleStore* port_rules_ = nullptr;
};

bool InitSsdpPlugin();

}  // namespace zorv

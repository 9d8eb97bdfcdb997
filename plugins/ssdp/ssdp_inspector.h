// The ssdp plug-in: the Simple Service Discovery Protocol of UPnP on UDP
// and TCP port 1900.  A NOTIFY or M-SEARCH request line, or a status line
// (an answer to M-SEARCH) whose headers carry "ST", followed by a whole
// header block, is SSDP.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/web/start_line.h"

namespace zorv {

class SsdpInspector : public DeclaredPlugin<SsdpInspector> {
 public:
  static constexpr uint16_t kPort = 1900;
  static constexpr const char* kProtocols[] = {"SSDP"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, kPort}, {kTransportTcp, kPort}};
  // A TCP message whose start line and headers are not whole within this
  // many bytes is not waited for any longer.
  static constexpr uint64_t kMaxMessage = 8192;

  SsdpInspector();

  // A message of either direction: kDone named, kMoreData while a TCP
  // message is still incomplete, kNoMatch refused.
  InspectFn Inspect;

  int32_t ssdp_id() const { return protocol_id(); }
  const WebMethodList& methods() const { return methods_; }

 private:
  uint32_t Wait(Conn& conn, FlowBuffer& b, uint8_t proto);

  WebMethodList methods_;
};

}  // namespace zorv

// The red plug-in's thread instance: names the traffic of RED remote
// Ethernet devices REDDEV.  A UDP flow on 3400 or 3401 is judged over its
// first two packets by a per-connection RedSpi (both must carry the same
// tunnel value); TCP 2712 by its first bytes; the devices' TLS
// connections by two server names (docs/red.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/slow_inspector.h"
#include "zorv/app_pusher.h"

namespace zorv::red {

inline constexpr uint16_t kDataPort = 3400;
inline constexpr uint16_t kControlPort = 3401;

// The tunnel value of a UDP packet: the 16-bit number at 4, 1 to 1024.
inline constexpr uint16_t kFirstTunnelValue = 1;
inline constexpr uint16_t kLastTunnelValue = 1024;

// A UDP flow's judge: the first accepted packet's tunnel value waits for
// a second packet with the same value.
class RedSpi : public Inspector {
 public:
  explicit RedSpi(int32_t id) : protocol_id_(id) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  uint16_t tunnel_value() const { return tunnel_value_; }

 private:
  int32_t protocol_id_;
  uint16_t tunnel_value_ = 0;
};

class RedInspector : public DeclaredPlugin<RedInspector, SlowInspector>, public RuleCallbacks<RedInspector> {
 public:
  static constexpr const char* kProtocols[] = {"REDDEV"};

  // SlowInspector: a UDP packet of at least 20 bytes with a tunnel value.
  bool Accept(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // One RedSpi.
  void CreateInspectors(InspectorChain& chain) override;
  void OnUnbind() { ForgetConnections(); }

  // TCP 2712: a non-zero first byte of at most 3 before "A", else at most 6.
  InspectFn CheckTcp;

  static constexpr PortRule<RedInspector> kPortRules[] = {
      {kTransportUdp, kDataPort},
      {kTransportUdp, kControlPort},
      {kTransportTcp, 2712, PortCall<&RedInspector::CheckTcp>},
  };
  static constexpr auto kPush = ServiceCallOf<RedInspector, &RedInspector::PushProtocolId>;
  // The devices' own server name, and the provisioning service's.
  static constexpr ServiceRule<RedInspector> kServiceRules[] = {
      {StoreTls, "Host", "red_server", kPush},
      {StoreTls, "Host", "red.astaro.com", kPush},
      ServiceRuleEnd<RedInspector>(),
  };

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv::red

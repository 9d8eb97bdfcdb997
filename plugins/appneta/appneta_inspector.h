// The appneta plug-in: a path-measurement service and its two probe tools.
// Probes carry the signature EC BD 7F 60 and a type byte (FE: "PATHTEST";
// 54 or FF: "PATHVIEW") at fixed offsets of UDP datagrams (also those the
// rtp plug-in inspects), of ICMP echoes and of the datagram an ICMP
// port-unreachable error quotes; the service's web traffic ("APPNETA" and
// the test tool's requests) is named by rules in the HTTP and TLS stores.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"

namespace zorv {

class FlowBuffer;

inline constexpr uint8_t kProbeSignature[4] = {0xEC, 0xBD, 0x7F, 0x60};
enum ProbeType : uint8_t { kPathtestProbe = 0xFE, kPathviewProbe = 0x54, kPathviewProbeAlt = 0xFF };

class AppnetaInspector : public Inspector, public PluginImpl<AppnetaInspector>, public RuleCallbacks<AppnetaInspector> {
 public:
  // A UDP flow without the signature is given up after this many packets.
  static constexpr uint64_t kMaxUdpPackets = 10;

  AppnetaInspector() = default;
  ~AppnetaInspector() override = default;

  void Initialize();
  void ExitThread();

  // The work is done by the member callbacks.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  uint32_t InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectIcmp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // The pushers of the three identifiers.  "PATHVIEW" goes through the
  // framework's second-identifier pusher, which does not look at the top.
  uint32_t PushPathtest(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return PushIfNotCurrent<&AppnetaInspector::pathtest_id_>(parent, packet, tuple, conn);
  }
  uint32_t PushPathview(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return PushSecondProtocol<&AppnetaInspector::pathview_id_>(parent, packet, tuple, conn);
  }
  uint32_t PushAppneta(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return PushIfNotCurrent<&AppnetaInspector::appneta_id_>(parent, packet, tuple, conn);
  }

  // The identifier a probe of this type names, 0 for none.
  int32_t ProbeProtocol(uint8_t type) const;
  // The identifier the signature at one of the datagram's offsets names.
  int32_t MatchDatagram(const FlowBuffer& b, uint64_t from, uint64_t length) const;
  // The same for an ICMP message of n bytes.
  int32_t MatchIcmp(const uint8_t* message, uint64_t n) const;

  int32_t ProtocolId() const { return appneta_id_; }
  int32_t pathtest_id_ = 0;
  int32_t pathview_id_ = 0;
  int32_t appneta_id_ = 0;

 private:
  void SetProbeRules(bool add);
  ServiceRuleStores stores_;
};

extern const ServiceRule<AppnetaInspector> kAppnetaRules[];

bool InitAppnetaPlugin();

}  // namespace zorv

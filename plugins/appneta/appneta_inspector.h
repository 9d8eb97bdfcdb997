// The appneta plug-in: a path-measurement service and its two probe tools.
// Probes carry the signature EC BD 7F 60 and a type byte (FE: "PATHTEST";
// 54 or FF: "PATHVIEW") at fixed offsets of UDP datagrams (also those the
// rtp plug-in inspects), of ICMP echoes and of the datagram an ICMP
// port-unreachable error quotes; the service's web traffic ("APPNETA" and
// the test tool's requests) is named by rules in the HTTP and TLS stores.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"

namespace zorv {

class FlowBuffer;

inline constexpr uint8_t kProbeSignature[4] = {0xEC, 0xBD, 0x7F, 0x60};
enum ProbeType : uint8_t { kPathtestProbe = 0xFE, kPathviewProbe = 0x54, kPathviewProbeAlt = 0xFF };

class AppnetaInspector : public DeclaredPlugin<AppnetaInspector> {
 public:
  static constexpr const char* kProtocols[] = {"PATHTEST", "PATHVIEW", "APPNETA"};
  enum : uint32_t { kPathtest, kPathview, kAppneta };

  // A UDP flow without the signature is given up after this many packets.
  static constexpr uint64_t kMaxUdpPackets = 10;

  AppnetaInspector() = default;
  ~AppnetaInspector() override = default;

  // The work is done by the member callbacks.
  InspectFn Inspect;
  InspectFn InspectUdp;
  InspectFn InspectIcmp;

  // The pushers of the three identifiers.  "PATHTEST" and "APPNETA" are
  // pushed unless they are the top already; "PATHVIEW", as the second
  // identifier, without looking at the top.
  InspectFn PushPathtest;
  InspectFn PushPathview;
  InspectFn PushAppneta;

  // Every UDP datagram of the ip plug-in's store; the rtp plug-in's store
  // and the ICMP messages are OnBind's.
  static constexpr PortRule<AppnetaInspector> kPortRules[] = {
      {kTransportUdp, 0, PortCall<&AppnetaInspector::InspectUdp>},
  };
  static const ServiceRule<AppnetaInspector> kServiceRules[];

  void OnBind();
  void OnUnbind();

  // The identifier a probe of this type names, 0 for none.
  int32_t ProbeProtocol(uint8_t type) const;
  // The identifier the signature at one of the datagram's offsets names.
  int32_t MatchDatagram(const FlowBuffer& b, uint64_t from, uint64_t length) const;
  // The same for an ICMP message of n bytes.
  int32_t MatchIcmp(const uint8_t* message, uint64_t n) const;

  int32_t pathtest_id() const { return protocol_id(kPathtest); }
  int32_t pathview_id() const { return protocol_id(kPathview); }
  int32_t appneta_id() const { return protocol_id(kAppneta); }

 private:
  // The UDP rule of the rtp plug-in's store and the ICMP rules.
  void SetProbeRules(bool add);
};

}  // namespace zorv

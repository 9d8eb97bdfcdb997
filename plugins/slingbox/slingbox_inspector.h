// The slingbox plug-in's thread instance: names the Slingbox
// place-shifting device, its clients and web service "SLINGBOX", with
// "SLBOXMED" on top for its media stream, by web and TLS rules, its TCP
// registration exchange and its UDP announcement and probes.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/types.h"
#include "framework/declared_plugin.h"

namespace zorv {

class FlowBuffer;

class SlingboxInspector : public DeclaredPlugin<SlingboxInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SLINGBOX", "SLBOXMED"};
  enum : uint32_t { kSlingbox, kMedia };

  SlingboxInspector() = default;
  ~SlingboxInspector() override = default;

  // Not a rule callback.
  InspectFn Inspect;
  InspectFn InspectTcp;
  InspectFn InspectUdp;
  InspectFn InspectPragma;
  InspectFn PushSlingbox;
  InspectFn PushWithMedia;

  // Every UDP datagram and every TCP segment, on any port.
  static constexpr PortRule<SlingboxInspector> kPortRules[] = {
      {kTransportUdp, 0, PortCall<&SlingboxInspector::InspectUdp>},
      {kTransportTcp, 0, PortCall<&SlingboxInspector::InspectTcp>},
  };
  // The web and TLS rules.
  static const ServiceRule<SlingboxInspector> kServiceRules[];

  // The UDP result for a client datagram that is the direction's k-th.
  static uint32_t CheckDatagram(const FlowBuffer& b, uint64_t from, uint64_t n, uint64_t k);

  int32_t slingbox_id() const { return protocol_id(kSlingbox); }
  int32_t media_id() const { return protocol_id(kMedia); }
};

}  // namespace zorv

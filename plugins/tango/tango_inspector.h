// The tango plug-in's thread instance: names the mobile video-calling
// service by its web hosts and user agents, its TLS server names, the "to"
// domain of its XMPP streams, and by payload tests on UDP (query-string
// registrations, the service tag, a 15-byte token the far side echoes)
// and on TCP port 443 (the service tag).  Nothing is learnt or kept per
// connection: the echo test keeps the token in the flow buffer.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/module_ids.h"
#include "framework/packet_view.h"
#include "zorv/flow_buffer.h"

namespace zorv {

// What a payload test makes of one packet.
enum class TangoVerdict { Refuse, Keep, Tango };

// A UDP datagram; `other` is the opposite direction's buffer (the token
// that an answer must echo).
TangoVerdict JudgeTangoUdp(const PacketView& p, const FlowBuffer& other);
// The bytes kept so far on TCP port 443 (`kept` contiguous from `begin`,
// brought by `packets` segments of the direction).
TangoVerdict JudgeTangoTcp(const FlowBuffer& data, uint64_t begin, uint64_t kept, uint64_t packets);

class TangoInspector : public DeclaredPlugin<TangoInspector> {
 public:
  static constexpr uint16_t kTcpPort = 443;

  static constexpr const char* kProtocols[] = {"TANGO"};

  // Never attached by itself.
  InspectFn Inspect;

  // Every UDP flow, and TCP port 443.
  InspectFn InspectUdp;
  InspectFn InspectTcp;
  // TANGO appended and made current; kDone.
  InspectFn PushTango;

  // No datagram form is shorter than an "actid=" registration's 11 bytes.
  static constexpr FirstDataTest kFirstDataTestUdp = FirstDataTest::Sizes(11);
  static constexpr PortRule<TangoInspector> kPortRules[] = {
      {kTransportUdp, 0, PortCall<&TangoInspector::InspectUdp>, kPriorityDefault, &kFirstDataTestUdp},
      {kTransportTcp, kTcpPort, PortCall<&TangoInspector::InspectTcp>},
  };
  // The web, TLS and XMPP rules (tango_rules.cpp); the third store is
  // xmpp's (kModuleXmpp, kIfaceKeyValueRules).
  static constexpr ServiceStoreId kThirdStore{kModuleXmpp, kIfaceKeyValueRules};
  static const ServiceRule<TangoInspector> kServiceRules[];

  int32_t tango_id() const { return protocol_id(); }

 private:
  uint32_t Apply(TangoVerdict verdict, lyx::intrusive_ptr<Conn>& conn);
};

}  // namespace zorv

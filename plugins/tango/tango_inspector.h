// The tango plug-in's thread instance: names the mobile video-calling
// service by its web hosts and user agents, its TLS server names, the "to"
// domain of its XMPP streams, and by payload tests on UDP (query-string
// registrations, the service tag, a 15-byte token the far side echoes)
// and on TCP port 443 (the service tag).  Nothing is learnt or kept per
// connection: the echo test keeps the token in the flow buffer.
#pragma once

#include <cstdint>

#include "zorv/flow_buffer.h"
#include "zorv/inspector.h"
#include "framework/packet_view.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"
#include "framework/service_rule_table.h"

namespace zorv {

// What a payload test makes of one packet.
enum class TangoVerdict { Refuse, Keep, Tango };

// A UDP datagram; `other` is the opposite direction's buffer (the token
// that an answer must echo).
TangoVerdict JudgeTangoUdp(const PacketView& p, const FlowBuffer& other);
// The bytes kept so far on TCP port 443 (`kept` contiguous from `begin`,
// brought by `packets` segments of the direction).
TangoVerdict JudgeTangoTcp(const FlowBuffer& data, uint64_t begin, uint64_t kept, uint64_t packets);

class TangoInspector : public Inspector, public PluginImpl<TangoInspector> {
 public:
  static constexpr uint16_t kTcpPort = 443;

  void Initialize();
  void ExitThread();

  // Never attached by itself.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // Every UDP flow, and TCP port 443.
  uint32_t InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectTcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // TANGO appended and made current; 0x80.
  uint32_t PushTango(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t tango_id() const { return tango_id_; }

 private:
  PortRuleBinding udp_rules_;
  PortRuleBinding tcp_rules_;
  uint32_t Apply(TangoVerdict verdict, lyx::intrusive_ptr<Conn>& conn);

  int32_t tango_id_ = 0;
  ServiceRuleStores stores_;
};

// The web, TLS and XMPP rules, in the order they are added.
extern const ServiceRule<TangoInspector> kTangoRules[];

bool InitTangoPlugin();

}  // namespace zorv

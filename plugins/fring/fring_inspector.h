// The fring plug-in's thread instance: names the mobile calling service's
// signalling and web traffic ("FRING") and its audio and video ("FRINGAV",
// on top of FRING).  Web rules match its hosts, user agent and two
// template URLs; a TLS rule its server names; an any-port TCP rule its
// 27-byte opening message; an any-port UDP rule follows the first
// datagrams of a flow through its tagged probes and media messages.  The
// UDP state is the flow buffers' packet counts and kept bytes.
#pragma once

#include <cstdint>

#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/inspector.h"
#include "framework/packet_view.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"
#include "framework/service_rule_table.h"

namespace zorv {

// What a test makes of one packet: refuse, wait for more, keep this
// datagram for the next one and wait, the service, its media.
enum class FringVerdict { Refuse, Wait, Keep, Fring, FringMedia };

// The first segment of a TCP connection.
FringVerdict JudgeFringTcp(const PacketView& p);
// A datagram; `mine` is its direction's buffer, `other` the opposite one.
FringVerdict JudgeFringUdp(const PacketView& p, const FlowBuffer& mine, const FlowBuffer& other);
// The URL of a GET request under "/skypePTT/template/".
FringVerdict JudgeTemplateUrl(const FlowString& url);

class FringInspector : public Inspector, public PluginImpl<FringInspector> {
 public:
  void Initialize();
  void ExitThread();

  // Never attached by itself.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  uint32_t InspectTcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectTemplateUrl(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // FRING appended and made current; 0x80.
  uint32_t PushProtocolId(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t fring_id() const { return fring_id_; }
  int32_t fringav_id() const { return fringav_id_; }

 private:
  PortRuleBinding tcp_rules_;
  PortRuleBinding udp_rules_;
  uint32_t Apply(FringVerdict verdict, lyx::intrusive_ptr<Conn>& conn);

  int32_t fring_id_ = 0;
  int32_t fringav_id_ = 0;
  ServiceRuleStores stores_;
};

// The web and TLS rules, in the order they are added.
extern const ServiceRule<FringInspector> kFringRules[];

bool InitFringPlugin();

}  // namespace zorv

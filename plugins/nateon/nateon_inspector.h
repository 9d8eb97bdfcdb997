// The nateon plug-in's thread instance: names the NateOn messenger by its
// four-letter commands (TCP 5004 and any TCP port), its remote-control
// sessions (TCP 5004, 9500, any) and voice calls (any TCP or UDP port) by
// their length-prefixed framings, and the portal's web, video and social
// network traffic by Host, User-Agent and TLS server-name rules; the
// messenger's SIP traffic by its User-Agent.  Stateless: every check reads
// only the buffered data and the packet counts.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"
#include "framework/service_rule_table.h"

namespace zorv {

class FlowBuffer;

// Whether the data from `start` begins with one of the messenger's
// commands (four letters and a space, any case).
bool StartsWithNateonCommand(const FlowBuffer& b, uint64_t start);

class NateonInspector : public Inspector, public PluginImpl<NateonInspector>, public RuleCallbacks<NateonInspector> {
 public:
  static constexpr uint16_t kMessengerPort = 5004;
  static constexpr uint16_t kRemoteControlPort = 9500;

  NateonInspector() = default;
  ~NateonInspector() override = default;

  void Initialize();
  void ExitThread();

  // The command check: a client command with a digit after it, then a
  // reply that starts with a command (NATEFILE for "FRIN").
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // The remote-control framing over the first client packets and the
  // server's first packet.
  uint32_t InspectNatermt(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The voice framing: two matching packets.
  uint32_t InspectNatephn(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Rule-hit callbacks of the web, TLS and SIP rules.
  uint32_t PushNate(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushNateVideo(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushNateon(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushCyworld(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t ProtocolId() const { return nateon_id_; }
  int32_t nate_id() const { return nate_id_; }
  int32_t natevid_id() const { return natevid_id_; }
  int32_t natermt_id() const { return natermt_id_; }
  int32_t natephn_id() const { return natephn_id_; }
  int32_t natefile_id() const { return natefile_id_; }
  int32_t cyworld_id() const { return cyworld_id_; }

 private:
  PortRuleBinding command_rules_;
  PortRuleBinding remote_rules_;
  PortRuleBinding voice_rules_;

  int32_t nate_id_ = 0;
  int32_t natevid_id_ = 0;
  int32_t nateon_id_ = 0;
  int32_t natermt_id_ = 0;
  int32_t natephn_id_ = 0;
  int32_t natefile_id_ = 0;
  int32_t cyworld_id_ = 0;
  ServiceRuleStores stores_;
};

// The web, TLS and SIP rules of the plug-in (nateon_rules.cpp).
extern const ServiceRule<NateonInspector> kNateonServiceRules[];

// Registers the seven protocol names.
bool InitNateonPlugin();

}  // namespace zorv

// The citrixonline plug-in's thread instance: names the provider's online
// meeting, webinar, training and remote-access services by HTTP Host and
// URL rules and TLS server names, the channel that opens with "JEDI re" on
// TCP 8200, 80, 443 and UDP 8200, and UDP sessions by their three-datagram
// token opening (one CitrixOnlineUdpDpi per candidate flow, citrix_udp.cpp).
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"
#include "framework/service_rule_table.h"
#include "framework/slow_inspector.h"

namespace zorv {

class FlowBuffer;

// The first datagram of a UDP session: 157 or 169 bytes from `start`, with
// bytes 17 and 18 zero.
bool IsCitrixOpening(const FlowBuffer& b, uint64_t start);

class CitrixOnlineInspector : public SlowInspector, public PluginImpl<CitrixOnlineInspector> {
 public:
  // Packets of a direction waited for its first bytes when they are not
  // buffered (a lost first segment) before the greeting test gives up.
  static constexpr uint64_t kMaxGreetingWait = 3;

  void Initialize();
  void ExitThread();

  // SlowInspector: a UDP flow whose first datagram is the opening.
  bool Accept(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  void CreateInspectors(InspectorChain& chain) override;

  // Rule members.
  uint32_t PushProtocol(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushMeeting(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushTraining(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushWebinar(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushMyPc(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushOnlineGoto(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The "JEDI re" greeting at the start of the packet's direction.
  uint32_t InspectJedi(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t online_id() const { return ids_[kOnline]; }
  int32_t jedi_id() const { return ids_[kJedi]; }
  int32_t goto_id() const { return ids_[kGoto]; }

  // Positions in the name table.
  enum Name { kOnline, kJedi, kGoto, kMeeting, kTraining, kWebinar, kMyPc, kNameCount };

 private:
  void Push(lyx::intrusive_ptr<Conn>& conn, Name name);

  int32_t ids_[kNameCount] = {};
  ServiceRuleStores stores_;
  PortRuleBinding greeting_rules_;
  PortRuleBinding datagram_rules_;
};

// A UDP flow's opening: the opener's first datagram, an answer whose bytes
// 2..16 are a token, and the opener's second datagram repeating the token.
class CitrixOnlineUdpDpi : public Inspector {
 public:
  static constexpr uint64_t kTokenOffset = 2;
  static constexpr uint64_t kTokenLength = 15;

  CitrixOnlineUdpDpi(int32_t online_id, int32_t goto_id) : online_id_(online_id), goto_id_(goto_id) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

 private:
  uint8_t token_[kTokenLength] = {};
  int32_t online_id_;
  int32_t goto_id_;
  bool token_set_ = false;
};

// The web and TLS rules, in the order they are added.
extern const ServiceRule<CitrixOnlineInspector> kCitrixOnlineRules[];

bool InitCitrixOnlinePlugin();

}  // namespace zorv

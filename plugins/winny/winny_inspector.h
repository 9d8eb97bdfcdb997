// The winny plug-in's thread instance: gives every TCP connection a
// WinnyDpi, which names the Winny network (WINNY) by its RC4-sealed
// opening message and, with "winny.aggressiveness" 1, by the shape of its
// traffic; learns the responding peer of a recognised connection on every
// worker for two minutes (docs/winny.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/slow_inspector.h"
#include "winny_ids.h"

namespace zorv::winny {

class WinnyInspector : public DeclaredPlugin<WinnyInspector, SlowInspector> {
 public:
  static constexpr const char* kProtocols[] = {"WINNY"};

  // "winny.aggressiveness": 0 the opening message only, 1 also the traffic
  // shape.
  static constexpr const char* kAggressivenessKey = "winny.aggressiveness";
  enum Aggressiveness : int32_t { kHandshakeOnly = 0, kTrafficShape = 1 };
  // Seconds a learnt peer is named after it was last learnt.
  static constexpr uint32_t kPeerSeconds = 120;

  // Every new TCP connection gets its WinnyDpi (SlowInspector's Inspect).
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}};

  // kPeerEvent on every worker: the learnt peer's rule on this thread.
  void OnPeerEvent(const void* payload, uint32_t size);
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("WinnyInspector::InitThread");
  static constexpr EventRow<WinnyInspector> kEvents[] = {{kPeerEvent, EventCall<&WinnyInspector::OnPeerEvent>}};

  static bool OnInitPlugin();
  static bool ValidateSetting(const char* key, const char* old_value, const char* new_value);
  bool OnInitThread();
  void OnBind();
  void OnUnbind();

  // SlowInspector: every connection, one WinnyDpi each; with the opening
  // message only, a connection whose first packet is that message.
  bool Accept(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  void CreateInspectors(InspectorChain& chain) override;

  // The learnt peers' rule callback: WINNY pushed and made current whatever
  // the top is; always kDone.
  InspectFn PushProtocol;

  // Posts the endpoint that received the packet in direction 0 (sent it in
  // direction 1): the responding peer.  False when nothing was posted.
  bool PostPeer(Conn& conn, const Tuple& tuple);

  int32_t eth_id() const { return eth_id_; }
  int32_t ip_id() const { return ip_id_; }
  int32_t aggressiveness() const { return aggressiveness_; }

 private:
  static void OnSetting(void* object, const char* key, const char* previous, const char* value);

  int32_t eth_id_ = 0;
  int32_t ip_id_ = 0;
  int32_t aggressiveness_ = kHandshakeOnly;
  bool listening_ = false;
};

}  // namespace zorv::winny

// The GPRS Tunnelling Protocol on UDP: control plane (versions 0, 1, 2),
// user-plane T-PDUs (whose inner IPv4 or IPv6 packet goes back to
// classification when the connection asks for decapsulation) and the
// charging protocol GTP'.  Messages and information elements are
// attributes named by the tables of gtp_tables.h.  The inspector follows
// both directions of a flow by asking the UDP parent for the next packet,
// and announces control-plane peers on a non-standard source port
// (kGtpEvent) so that every thread recognises their later flows.
#pragma once

#include <cstdint>

#include "gtp_ids.h"
#include "gtp_tables.h"
#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/lyx/map.h"
#include "zorv/lyx/pair.h"

namespace zorv {

class FlowBuffer;

class GtpInspector : public DeclaredPlugin<GtpInspector> {
 public:
  static constexpr uint16_t kUserPort = 2152;
  static constexpr uint16_t kControlPort = 2123;
  static constexpr uint16_t kChargingPort = 3386;
  // A learnt peer's rule lives this long after its last use.
  static constexpr uint32_t kLearntLifetime = 300;

  static constexpr const char* kProtocols[] = {"GTP_P", "GTP_C", "GTP_U"};
  enum : uint32_t { kCharging, kControl, kUser };
  static constexpr PortRuleRow kPortRules[] = {
      {kTransportUdp, kUserPort}, {kTransportUdp, kControlPort}, {kTransportUdp, kChargingPort}};

  // The attribute names and the event's serialisation.
  static bool OnInitPlugin();
  // The store of the learnt rules and the attribute names, after the three
  // port rules.
  void OnBind();
  // Takes out the learnt rules and the attribute registrations.
  void OnUnbind();

  // The port rules and the first packet of each direction.
  InspectFn Inspect;
  // One version's parser; re-armed with the parent for the next packet of
  // the same direction.
  InspectFn ParseV0;
  InspectFn ParseV1;
  InspectFn ParseV2;

  // kGtpEvent: one or more endpoint records, each a learnt UDP rule.
  void OnSyncEvent(const void* payload, uint32_t size);
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("GtpInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<GtpInspector> kEvents[] = {{kGtpEvent, EventCall<&GtpInspector::OnSyncEvent>}};
  // Attribute change callback: keeps the slot and the subscriber count.
  static void OnAttributeChange(const char* name, int32_t old_id, int32_t new_id, void* context);

  int32_t active_attributes() const { return active_attributes_; }
  int32_t attribute_id(GtpTableIndex table, uint8_t type) const { return attribute_ids_[table][type]; }
  int32_t gtp_p_id() const { return protocol_id(kCharging); }
  int32_t gtp_c_id() const { return protocol_id(kControl); }
  int32_t gtp_u_id() const { return protocol_id(kUser); }
  uint64_t learnt_count() const { return learnt_.size(); }

 public:
  // One datagram as the parsers see it.
  struct Message;

 private:
  // Learnt peers by address and port, so that exit can take their rules out.
  using PeerKey = lyx::pair<IpAddr, uint16_t>;
  struct PeerLess {
    bool operator()(const PeerKey& a, const PeerKey& b) const {
      return a.first < b.first || (a.first == b.first && a.second < b.second);
    }
  };

  uint32_t Parse(uint32_t version, ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t Fallback(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) const;
  bool StartHandler(int32_t own, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) const;
  uint32_t Signalling(const Message& m, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  uint32_t Tpdu(const Message& m, ParentDpi* parent, PktInfo& packet, lyx::intrusive_ptr<Conn>& conn);
  uint32_t Charging(const Message& m, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  void WalkElements(const Message& m, uint64_t pos);
  void ForgetExpiredPeers();

  int32_t active_attributes_ = 0;
  int32_t attribute_ids_[kGtpTableCount][256] = {};
  lyx::intrusive_ptr<IpPortRuleStore> store_;
  lyx::map<PeerKey, uint8_t, PeerLess> learnt_;
  uint64_t learnt_limit_ = 0;
  bool attributes_registered_ = false;
};

}  // namespace zorv

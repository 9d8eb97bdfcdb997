// The per-flow parent of a flow named STUN.  It sees every later datagram
// of both directions and
// - offers the STUN attributes of each message to the key rules
//   (kModuleStun, kIfaceKeyValueRules),
// - unwraps TURN relay traffic (Send and Data indications, ChannelData on
//   the channel a ChannelBind assigned, plain data while no channel is
//   known) and classifies the inner payload with a child classifier on the
//   same connection, so that relayed media is named under STUN,
// - offers the STUN messages of a flow whose relayed payload is still
//   unclassified to the IP and port rules (kModuleStun, kIfaceIpPortRules).
// It holds references to its thread's stores: a flow may outlive the
// thread instance that named it.
#pragma once

#include <cstdint>

#include "stun_message.h"
#include "framework/classify_conn.h"
#include "zorv/inspector.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/parent_dpi.h"
#include "framework/stun/stun_parent.h"

namespace zorv {

class StunDpi : public Inspector, public ParentDpi, public IStunParent {
 public:
  StunDpi(int32_t stun_id, KeyValueRuleStore* key_store, IpPortRuleStore* port_store);
  ~StunDpi() override;

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // ParentDpi of the rule callbacks: IStunParent only, no callbacks kept.
  void* GetInterface(uint32_t id) override;
  int32_t GetProtocolId() override { return stun_id_; }

  bool FindAttribute(FlowBuffer& message, uint16_t type, uint64_t& offset, uint64_t& length) override;

  uint16_t channel() const { return channel_; }
  uint16_t child_state() const { return child_state_; }

 private:
  uint32_t OnDataIndication(ParentDpi* parent, PktInfo& packet, lyx::intrusive_ptr<Conn>& conn,
                            const stun::Message& m);
  uint32_t OnChannelBind(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, const stun::Message& m);
  uint32_t OnChannelData(ParentDpi* parent, PktInfo& packet, lyx::intrusive_ptr<Conn>& conn, const stun::Message& m);
  // Offers the keyed attributes to the key rules; whether one claimed the
  // flow (kDone).
  bool MatchAttributes(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, const stun::Message& m);
  uint32_t MatchUsername(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                         const stun::Message& m);
  // Hands the key rules of `chain` the packet with this object as parent.
  uint32_t RunChain(InspectorChain& chain, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Classifies `length` bytes (0: all) from the packet's current layer in
  // the child classifier.
  uint32_t HandoffInner(ParentDpi* parent, PktInfo& packet, lyx::intrusive_ptr<Conn>& conn, uint64_t length);
  // The same `length` bytes from `skip` bytes into the packet's current
  // layer; the packet's layer offset is left as it was.
  uint32_t HandoffInnerAt(ParentDpi* parent, PktInfo& packet, lyx::intrusive_ptr<Conn>& conn, uint64_t skip,
                          uint64_t length);
  uint32_t KeepWatching(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  uint32_t StopWatching(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  // The answer for the connection while it is watched.
  uint32_t MappedState() const;

  int32_t stun_id_;
  lyx::intrusive_ptr<KeyValueRuleStore> key_store_;
  lyx::intrusive_ptr<IpPortRuleStore> port_store_;
  lyx::intrusive_ptr<ClassifyConn> child_;
  uint16_t channel_ = 0;
  uint16_t child_state_ = kMoreData;
};

}  // namespace zorv

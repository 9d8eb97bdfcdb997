// The IP and port rule store: rules {protocol, port range, address range,
// callback} that build a new connection's inspector chain.  One store per
// host and worker thread; learnt rules expire on the capture clock.  The
// contract is in docs/rule-stores.md.
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/first_data_test.h"
#include "zorv/inspector_chain.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/rule_types.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"

namespace zorv {

// The key of a rule.  Both addresses all zero: any address; ports 0-0: any.
struct IpPortSpec {
  IpPortSpec() = default;
  IpPortSpec(uint8_t p, uint16_t low, uint16_t high, const IpAddr& a, const IpAddr& b)
      : first(a), last(b), low_port(low), high_port(high), proto(p) {}

  IpAddr first;
  IpAddr last;
  uint16_t low_port = 0;
  uint16_t high_port = 0;
  uint8_t proto = 0;
};
static_assert(sizeof(IpPortSpec) == 40, "the event's memory form is 4 + 40 bytes");

// The store's replicated event: a 32-bit tag, then the IpPortSpec.  Memory form
// 44 bytes (tag in host order, the IpPortSpec bytes), wire form 41 bytes.
inline constexpr uint32_t kIpPortRuleEventHostSize = 44;
inline constexpr uint32_t kIpPortRuleEventWireSize = 41;
MURB_API uint32_t IpPortRuleEventWireSize(uint32_t host_size);
MURB_API uint32_t IpPortRuleEventHostSize(uint32_t wire_size);
// Tag big-endian, each address as its 16 network-order bytes, ports
// big-endian, the protocol byte.  False unless both sizes are exactly the
// two forms' sizes.
MURB_API bool SerializeIpPortRuleEvent(const void* host, uint32_t host_size, void* wire, uint32_t wire_size);
MURB_API bool DeserializeIpPortRuleEvent(const void* wire, uint32_t wire_size, void* host, uint32_t host_size);
// Builds the memory form of an event naming `spec` with `tag`.
MURB_API void MakeIpPortRuleEvent(uint32_t tag, const IpPortSpec& spec, uint8_t out[kIpPortRuleEventHostSize]);

class MURB_API IpPortRuleStore : public lyx::refcnt, public dynamically_createable {
 public:
  explicit IpPortRuleStore(SyncEventId sync_event);
  ~IpPortRuleStore() override;

  // Adds a rule; false when the ranges are empty or memory runs out.  A
  // rule with the same protocol, callback, ports and addresses is updated
  // and re-armed instead of added twice.  `expiry` seconds (0: stays).
  // `first_test`, when given, is asked about a connection's first data
  // before the callback is (docs/first-data-tests.md); it must outlive the
  // rule.
  bool AddRule(uint8_t& proto, InspectorCallback callback, uint16_t& low_port, uint16_t& high_port, IpAddr& first,
               IpAddr& last, SyncEventId sync_event, uint32_t expiry, ExpiryType type, Priority priority,
               const FirstDataTest* first_test = nullptr);
  // Starts loading where a rule of these values would be kept, for a
  // caller that adds or renews many rules in a row (the servers of a DNS
  // answer): their look-ups then overlap rather than each waiting on
  // memory in turn.  Changes nothing.
  void PrefetchRule(uint8_t proto, uint16_t low_port, uint16_t high_port, const IpAddr& first,
                    const IpAddr& last) const;
  // Removes the rule added with these six values; whether there was one.
  bool RemoveRule(uint8_t& proto, InspectorCallback& callback, uint16_t& low_port, uint16_t& high_port,
                  IpAddr& first, IpAddr& last);
  // Inserts into `chain`, by ascending priority, the callback of every rule
  // of `proto` that one endpoint (address 0 with port 0, or address 1 with
  // port 1) satisfies; a callback already in the chain is not added again.
  // With future flows on, a connection announced through
  // FutureFlow::Dispatch gets the announced name first.
  void SetupInspection(IpAddr& addr0, IpAddr& addr1, uint16_t port0, uint16_t port1, uint8_t proto,
                       InspectorChain& chain);
  void SetFutureFlow(bool on) { future_flow_ = on; }
  bool future_flow() const { return future_flow_; }

  // The handler of the store's replicated event (memory form; the tag is
  // the SyncEventId the rule was added with): renews a rule of expiry
  // type 1 that the event names, removes one of type 2.
  void OnSyncEvent(const void* payload, uint32_t size);
  static void HandleSyncEvent(void* store, const void* payload, uint32_t size);

  // Drops the rules whose deadline second has passed; their number.
  uint64_t Purge();
  SyncEventId sync_event() const { return sync_event_; }
  uint64_t RuleCount() const;
  // The deadline of the rule with this spec and callback, 0 when unarmed.
  uint64_t DeadlineOf(const IpPortSpec& spec, const InspectorCallback& callback) const;

 private:
  struct Impl;
  Impl* impl_;
  SyncEventId sync_event_;
  bool future_flow_ = false;
};

}  // namespace zorv

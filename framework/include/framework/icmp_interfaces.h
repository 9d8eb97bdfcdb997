// What the icmp plug-in offers other plug-ins: callbacks on ICMP and ICMPv6
// packets of a given type and code (282, 37), and echo servers whose echo
// exchanges are named after a protocol (282, 39, the same object).
#pragma once

#include <cstdint>

#include "zorv/inspector_callback.h"
#include "zorv/rule_types.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"

namespace zorv {

// (282, 37).  The rules live in the icmp plug-in's key and value store of
// the calling thread under the key "TypeAndCode", whose values are four
// lower-case hexadecimal digits (type 3 code 13 is "030d") or "*" for every
// packet.  ICMP and ICMPv6 packets are offered with the same key, so a rule
// for (128, 0) sees ICMPv6 echo requests.  Matching callbacks are called
// with the icmp inspector as parent and the packet at the ICMP header;
// their answers do not change icmp's.  Priority, event, lifetime (seconds)
// and expiry type go to the store unchanged.
class IRegisterIcmpEvent {
 public:
  static constexpr uint32_t kModule = 282;
  static constexpr uint32_t kInterface = 37;

  virtual bool AddAnyRule(InspectorCallback callback, Priority priority, SyncEventId event, uint32_t expiry,
                          ExpiryType type) = 0;
  virtual bool AddRule(uint8_t type, uint8_t code, InspectorCallback callback, Priority priority,
                       SyncEventId event, uint32_t expiry, ExpiryType expiry_type) = 0;
  virtual void RemoveAnyRule(InspectorCallback callback) = 0;
  virtual void RemoveRule(uint8_t type, uint8_t code, InspectorCallback callback) = 0;

 protected:
  ~IRegisterIcmpEvent() = default;
};

// (282, 39).  An echo server learnt by another plug-in: an echo request to
// the address records its identifier and sequence, and the echo with the
// same pair is named `protocol_id`.  Per thread, 30 s after the last echo
// that named the address.
class IRegisterIcmpEvent2 : public IRegisterIcmpEvent {
 public:
  static constexpr uint32_t kInterface = 39;

  // True when the address is registered afterwards; an address already
  // present keeps its protocol.
  virtual bool RegisterServer(const IpAddr& address, const int32_t& protocol_id) = 0;
  // Whether there was an entry.
  virtual bool UnregisterServer(const IpAddr& address) = 0;

 protected:
  ~IRegisterIcmpEvent2() = default;
};

}  // namespace zorv

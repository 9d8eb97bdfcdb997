// Addresses and endpoints that packet content names (redirect targets, XML
// answers, DNS answers, negotiated media ports) before they become learnt
// rules of the IP and port rule store; the one-address event record
// {address, port 0, transport} that carries such an address to every worker
// (24 bytes in memory, 19 on the wire); and the handler side of replicated
// `Endpoint` payloads.  A rule on the unspecified address or port 0 would
// match every connection, and one on a multicast or broadcast address would
// claim traffic no single server sends; neither is learnt.  Text becomes a
// rule only when it is exactly one address literal, so that no pattern
// character or trailing text reaches a store.
#pragma once

#include <cstdint>

#include "framework/address_text.h"
#include "zorv/inspector_callback.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/lyx/vector.h"
#include "zorv/murb_c.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "zorv/types.h"

namespace zorv {

// Whether an endpoint read from a packet may become a learnt rule: the
// unspecified address and port 0 would mean "any" to the store.
inline bool IsLearnableEndpoint(const IpAddr& addr, uint16_t port) { return !addr.IsUnspecified() && port != 0; }
// IPv4 224.0.0.0/4, or IPv6 ff00::/8.
inline bool IsMulticastAddress(const IpAddr& addr) {
  if (addr.IsV4()) return (addr.V4() >> 28) == 0xE;
  return (addr.hi >> 56) == 0xFF;
}
// Whether an address read from a packet (a DNS answer, a page) may name one
// server of a learnt rule: not the unspecified address (the store's "any"),
// not a multicast group, not the IPv4 limited broadcast.
inline bool IsLearnableAddress(const IpAddr& addr) {
  if (addr.IsUnspecified() || IsMulticastAddress(addr)) return false;
  return !(addr.IsV4() && addr.V4() == 0xFFFFFFFFu);
}

// Posts under `id` the learnable addresses of `addresses` (a DNS answer's,
// say), all of them, in their order, as one payload of IpAddr; false when
// none is learnable or memory runs out (nothing is posted then).
inline bool PostLearnableAddresses(SyncEventId id, const lyx::vector<IpAddr>& addresses) {
  lyx::vector<IpAddr> learnable;
  if (!learnable.reserve(addresses.size())) return false;
  for (const IpAddr& a : addresses)
    if (IsLearnableAddress(a) && !learnable.push_back(a)) return false;
  if (learnable.empty()) return false;
  return PostSyncEvent(id, learnable.data(), static_cast<uint32_t>(learnable.size() * sizeof(IpAddr)));
}

// A learnt rule for one endpoint (address and port taken from packet
// content); refused when the endpoint is not learnable.
inline bool AddLearntRule(IpPortRuleStore* store, uint8_t proto, const InspectorCallback& callback,
                          const IpAddr& addr, uint16_t port, SyncEventId sync_event, uint32_t expiry, ExpiryType type,
                          Priority priority = kPriorityDefault) {
  if (!store || !IsLearnableEndpoint(addr, port)) return false;
  IpAddr first = addr;
  IpAddr last = addr;
  return store->AddRule(proto, callback, port, port, first, last, sync_event, expiry, type, priority);
}

// Whether `length` bytes of `text` are exactly one IPv4 dotted quad (no
// ':' in the text) or one IPv6 address (a ':' in it), and nothing else.
inline bool ParseAddressLiteral(const char* text, uint64_t length, IpAddr& out) {
  out = IpAddr();
  if (!text || length == 0 || length > 45) return false;
  bool colon = false;
  for (uint64_t i = 0; i < length; ++i) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (c == ':') colon = true;
    if (!hex && c != ':' && c != '.') return false;
  }
  if (colon) return ParseIpv6Address(out, text, length);
  // Four numbers of one to three digits below 256, three dots, nothing more.
  uint32_t value = 0;
  uint64_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (at >= length || text[at++] != '.')) return false;
    uint32_t n = 0;
    int digits = 0;
    while (at < length && text[at] >= '0' && text[at] <= '9' && digits < 3) {
      n = n * 10 + static_cast<uint32_t>(text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || n > 255) return false;
    value = (value << 8) | n;
  }
  if (at != length) return false;
  out = IpAddr(0, value);
  return true;
}

// Both: a literal naming a learnable address.
inline bool IsLearnableAddressText(const char* text, uint64_t length) {
  IpAddr a;
  return ParseAddressLiteral(text, length, a) && IsLearnableAddress(a);
}

// Posts the record under `id` without the stamp; false when nothing was
// posted (an address that cannot be learnt, or no memory).
inline bool PostLearntAddress(SyncEventId id, const IpAddr& address, uint8_t transport) {
  if (!IsLearnableAddress(address)) return false;
  Endpoint endpoint;
  endpoint.address = address;
  endpoint.transport = transport;
  return PostSyncEvent(id, &endpoint, sizeof endpoint);
}

// The record of a handler's payload: exactly one endpoint whose address
// can be learnt, else false.
inline bool ReadLearntAddress(const void* payload, uint32_t size, Endpoint* out) {
  if (!payload || !out || size != sizeof(Endpoint)) return false;
  murb_memcpy(out, payload, sizeof *out);
  return IsLearnableAddress(out->address);
}

// The handler side of a replicated `Endpoint` payload
// (framework/sync_serializers.h): one learnt rule per record of `transport`, with
// AddLearntRule's checks; nothing for a payload that is not a whole number
// of records.  The number of rules added.
inline uint32_t AddLearntEndpointRules(IpPortRuleStore* store, const void* payload, uint32_t size, uint8_t transport,
                                       const InspectorCallback& callback, SyncEventId sync_event, uint32_t expiry,
                                       ExpiryType type) {
  if (!store || !payload || size == 0 || size % sizeof(Endpoint) != 0) return 0;
  const auto* endpoints = static_cast<const Endpoint*>(payload);
  uint32_t added = 0;
  // The records' rules are looked up together (PrefetchRule).
  for (uint32_t i = 0; i < size / sizeof(Endpoint); ++i)
    if (endpoints[i].transport == transport)
      store->PrefetchRule(transport, endpoints[i].port, endpoints[i].port, endpoints[i].address, endpoints[i].address);
  for (uint32_t i = 0; i < size / sizeof(Endpoint); ++i)
    if (endpoints[i].transport == transport &&
        AddLearntRule(store, transport, callback, endpoints[i].address, endpoints[i].port, sync_event, expiry, type))
      ++added;
  return added;
}

}  // namespace zorv

#include "snapchat_inspector.h"

#include "framework/dns/dns_parent.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "zorv/conn.h"
#include "zorv/murb_c.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"

namespace zorv {

IpAddr ClientOf(const Tuple& tuple, Conn& conn) { return conn.GetDirection() != 0 ? tuple.dst : tuple.src; }

uint32_t MatchClientIp::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || ClientOf(tuple, *conn) != client_) return kNoMatch;
  conn->app_stack.PushUnlessTop(protocol_);
  return kDone;
}

bool SnapchatInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kServerEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses);
}

uint32_t SnapchatInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t SnapchatInspector::OnDnsAnswer(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns || !conn || dns->Addresses().empty()) return kNoMatch;
  ClientServerPair pair;
  pair.client = ClientOf(tuple, *conn);
  pair.server = dns->Addresses()[0];
  // Neither end may read as "any" to the store, nor be a group or the
  // broadcast address.
  if (!IsLearnableAddress(pair.client) || !IsLearnableAddress(pair.server)) return kNoMatch;
  return PostSyncEvent(kServerEvent, &pair, sizeof pair) ? kDone : kNoMatch;
}

bool SnapchatInspector::OnServerEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  // Exactly one pair, checked again here: it may come from another
  // engine instance.
  if (!rules || !payload || size != sizeof(ClientServerPair)) return false;
  ClientServerPair pair;
  murb_memcpy(&pair, payload, sizeof pair);
  if (!IsLearnableAddress(pair.client) || !IsLearnableAddress(pair.server)) return false;
  auto* matcher = new (kLocalPool) MatchClientIp(pair.client, protocol_id());
  if (!matcher) {
    ThrowError(kErrorNoMemory);
    return false;
  }
  lyx::intrusive_ptr<Inspector> owner(matcher);
  return AddLearntRule(rules, kTransportTcp, InspectorCallback(matcher), pair.server, kServerPort, kServerEvent,
                       kLearntSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv

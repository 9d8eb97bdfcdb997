#include "akamai_inspector.h"

#include "framework/dns/dns_parent.h"
#include "framework/learnt_address.h"
#include "framework/sync_serializers.h"
#include "zorv/murb_c.h"
#include "zorv/sync_events.h"

namespace zorv {

bool AkamaiInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kAkamaiStunServersEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses);
}

void AkamaiInspector::OnBind() {
  stun_id_ = GetProtocolId("STUN");
  // Without memory the delivery domains push without the Referer step.
  pusher_ = new (kLocalPool) HttpPusher(protocol_id(kAkamai));
  if (!pusher_) ThrowError(kErrorNoMemory);
}

uint32_t AkamaiInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t AkamaiInspector::PushCdn(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (pusher_) return pusher_->DispatchByReferer(parent, packet, tuple, conn);
  return AppendProtocolId(parent, packet, tuple, conn);
}

uint32_t AkamaiInspector::PushNetSession(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushTwoProtocols(conn, protocol_id(kAkamai), protocol_id(kNetSession));
  return kDone;
}

uint32_t AkamaiInspector::OnStunDnsAnswer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return kNoMatch;
  IpAddr servers[kMaxStunServers];
  uint32_t count = 0;
  for (const IpAddr& address : dns->Addresses()) {
    if (count == kMaxStunServers) break;
    if (IsLearnableAddress(address)) servers[count++] = address;
  }
  if (count > 0) PostSyncEvent(kAkamaiStunServersEvent, servers, count * sizeof(IpAddr));
  return kNoMatch;
}

void AkamaiInspector::OnStunServerEvent(const void* payload, uint32_t size) {
  if (!payload || size == 0 || size % sizeof(IpAddr) != 0 || size / sizeof(IpAddr) > kMaxStunServers) return;
  IpPortRuleStore* ports = PublishedIpPortRules();
  if (!ports) return;
  const InspectorCallback callback = InspectorCallback::Bind<&AkamaiInspector::CheckStunReply>(this);
  for (uint32_t i = 0; i < size / sizeof(IpAddr); ++i) {
    IpAddr server;
    murb_memcpy(&server, static_cast<const uint8_t*>(payload) + i * sizeof(IpAddr), sizeof server);
    if (!IsLearnableAddress(server)) continue;
    for (uint8_t transport : {kTransportTcp, kTransportUdp})
      AddLearntRule(ports, transport, callback, server, kStunPort, kAkamaiStunServersEvent, kStunServerSeconds,
                    kExpiryRenewOnUse);
  }
}

}  // namespace zorv

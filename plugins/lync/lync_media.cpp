// Learnt clients: a TLS connection to the service's infrastructure hosts
// teaches its client address to every worker thread (event 40); each thread
// then names the RTP flows that rtp recognises for that address, on any
// port, LYNC with LYNCMDIA for 10 s.
#include "lync_inspector.h"

#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/murb_c.h"
#include "zorv/rule_helpers.h"
#include "zorv/sync_serializers.h"

namespace zorv {

void LyncInspector::OnSyncEvent(const void* payload, uint32_t size) {
  // Exactly one endpoint record: anything else is not ours to read.
  if (!payload || size != sizeof(Endpoint)) return;
  Endpoint endpoint;
  murb_memcpy(&endpoint, payload, sizeof endpoint);
  if (!IsLearnableAddress(endpoint.address)) return;
  IpPortRuleStore* rtp = InterfaceBroker::Get<IpPortRuleStore>(kModuleRtp, kIfaceIpPortRules);
  if (!rtp) return;
  IpAddr first = endpoint.address;
  IpAddr last = endpoint.address;
  rtp->AddRule(endpoint.transport, InspectorCallback::Bind<&LyncInspector::PushLyncMedia>(this), endpoint.port,
               endpoint.port, first, last, SyncEventId::LyncClients, kClientSeconds, kExpiryFixed, kPriorityDefault);
}

}  // namespace zorv

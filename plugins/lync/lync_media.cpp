// Learnt clients: a TLS connection to the service's infrastructure hosts
// teaches its client address to every worker thread (kLyncClientsEvent);
// each thread then names the RTP flows that rtp recognises for that
// address, on any port, LYNC with LYNCMDIA for 10 s.
#include "lync_inspector.h"

#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/learnt_address.h"
#include "lync_ids.h"
#include "framework/module_ids.h"

namespace zorv {

void LyncInspector::OnSyncEvent(const void* payload, uint32_t size) {
  Endpoint endpoint;
  if (!ReadLearntAddress(payload, size, &endpoint)) return;
  IpPortRuleStore* rtp = InterfaceBroker::Get<IpPortRuleStore>(kModuleRtp, kIfaceIpPortRules);
  if (!rtp) return;
  IpAddr first = endpoint.address;
  IpAddr last = endpoint.address;
  rtp->AddRule(endpoint.transport, InspectorCallback::Bind<&LyncInspector::PushLyncMedia>(this), endpoint.port,
               endpoint.port, first, last, kLyncClientsEvent, kClientSeconds, kExpiryFixed, kPriorityDefault);
}

}  // namespace zorv

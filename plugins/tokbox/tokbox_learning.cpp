// Media servers learnt from DNS: the first address of an answer for a
// Flash media server is registered, with the host that asked, as an RTMP
// host pair on every worker thread (kTokboxHostPairsEvent); the first
// address of an answer for an RTP media server becomes a UDP rule on any
// port on every worker thread (kTokboxServersEvent).  No address that
// would mean "any", a group or the broadcast is ever learnt.
#include "tokbox_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/dns/dns_parent.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/learnt_address.h"
#include "zorv/murb_c.h"
#include "framework/rtmp/host_pairs.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "tokbox_ids.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {


// The answer's first address, or null.
const IpAddr* FirstAnswer(ParentDpi* parent) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return nullptr;
  const lyx::vector<IpAddr>& addresses = dns->Addresses();
  return addresses.empty() ? nullptr : &addresses[0];
}

}  // namespace

bool PostTokboxHostPair(const IpAddr& client, const IpAddr& server) {
  if (!IsLearnableAddress(server) || !IsLearnableAddress(client)) return false;
  TokboxHostPair pair{client, server};
  return PostSyncEvent(kTokboxHostPairsEvent, &pair, sizeof pair);
}

bool PostTokboxServer(const IpAddr& server) { return PostLearntAddress(kTokboxServersEvent, server, kTransportUdp); }

uint32_t TokboxInspector::LearnHostPair(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>&) {
  const IpAddr* server = FirstAnswer(parent);
  if (!server) return kNoMatch;
  // The answer's destination is the host that asked.
  PostTokboxHostPair(tuple.dst, *server);
  return kNoMatch;
}

uint32_t TokboxInspector::LearnServer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  const IpAddr* server = FirstAnswer(parent);
  if (!server) return kNoMatch;
  PostTokboxServer(*server);
  return kNoMatch;
}

void TokboxInspector::RegisterHostPair(const void* payload, uint32_t size) {
  if (!payload || size != sizeof(TokboxHostPair)) return;
  TokboxHostPair pair;
  murb_memcpy(&pair, payload, sizeof pair);
  if (!IsLearnableAddress(pair.server) || !IsLearnableAddress(pair.client)) return;
  if (IRegisterHostPair* pairs = RtmpHostPairs()) pairs->Register(pair.client, pair.server, protocol_id());
}

void TokboxInspector::AddServerRule(const void* payload, uint32_t size) {
  Endpoint endpoint;
  if (!ReadLearntAddress(payload, size, &endpoint)) return;
  IpPortRuleStore* ports = PublishedIpPortRules();
  if (!ports) return;
  IpAddr first = endpoint.address;
  IpAddr last = endpoint.address;
  ports->AddRule(endpoint.transport, InspectorCallback::Bind<&TokboxInspector::AppendProtocolId>(this), endpoint.port,
                 endpoint.port, first, last, kTokboxServersEvent, kServerSeconds, kExpiryRenewOnUse,
                 kPriorityDefault);
}

}  // namespace zorv

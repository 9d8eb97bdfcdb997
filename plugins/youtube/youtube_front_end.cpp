// The web front end learnt from DNS: the answer for the www host whose first
// canonical name is the front end's alias teaches its first address, with
// the client that asked, to every worker thread (kYoutubeFrontEndsEvent);
// each thread then names that client's TCP 443 connections to the address
// YOUTUBE for 90 s after their last use.
#include "youtube_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "framework/dns/dns_parent.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/learnt_address.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"

namespace zorv::youtube {

namespace {

// Names one client's connections to the learnt server.
class YouTubePusher : public Inspector {
 public:
  explicit YouTubePusher(const IpAddr& client) : client_(client), youtube_id_(GetProtocolId("YOUTUBE")) {}
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    if (!conn) return kNoMatch;
    const IpAddr& opener = conn->GetDirection() == 0 ? tuple.src : tuple.dst;
    if (opener != client_) return kNoMatch;
    PushProtocolUnlessTop(conn, youtube_id_);
    return kDone;
  }

 private:
  IpAddr client_;
  int32_t youtube_id_;
};

}  // namespace

bool PostFrontEnd(const IpAddr& server, const IpAddr& client) {
  if (!IsLearnableAddress(server)) return false;
  FrontEndEvent event{client, server};
  return PostSyncEvent(kYoutubeFrontEndsEvent, &event, sizeof event);
}

uint32_t YouTubeInspector::OnFrontEndAnswer(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return kNoMatch;
  const lyx::list<lyx::string>& names = dns->CanonicalNames();
  if (names.empty() || !murb_strstr(names.begin()->c_str(), kFrontEndFragment)) return kNoMatch;
  const lyx::vector<IpAddr>& addresses = dns->Addresses();
  if (addresses.empty()) return kNoMatch;
  // The host that sent the query is the answer's destination, whichever
  // side opened the DNS flow (a capture may begin with the answer).
  PostFrontEnd(addresses[0], tuple.dst);
  return kNoMatch;
}

void YouTubeInspector::OnSyncEvent(const void* payload, uint32_t size) {
  // Exactly one event record: anything else is not ours to read.
  if (!payload || size != sizeof(FrontEndEvent)) return;
  FrontEndEvent event;
  murb_memcpy(&event, payload, sizeof event);
  if (!IsLearnableAddress(event.server)) return;
  IpPortRuleStore* ports = PublishedIpPortRules();
  if (!ports) return;
  YouTubePusher* pusher = new (kLocalPool) YouTubePusher(event.client);
  if (!pusher) {
    ThrowError(kErrorNoMemory);
    return;
  }
  lyx::intrusive_ptr<YouTubePusher> hold(pusher);
  AddLearntRule(ports, kTransportTcp, InspectorCallback(pusher), event.server, kFrontEndPort, kYoutubeFrontEndsEvent,
                kFrontEndSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv::youtube

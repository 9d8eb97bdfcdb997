// The snapchat plug-in's thread instance: names the messaging service by
// its apps' User-Agent and its TLS server names, and learns from DNS: when
// a client resolves the service's server name, the pair {client, first
// address of the answer} goes to every worker thread
// (kSnapchatServersEvent), where it becomes a TCP 443 rule on that address
// for 30 seconds that names only that client's connections.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/module_ids.h"
#include "zorv/app_pusher.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "snapchat_ids.h"

namespace zorv {

// The payload of kSnapchatServersEvent: replicated as an array of two
// addresses.
struct ClientServerPair {
  IpAddr client;
  IpAddr server;
};
static_assert(sizeof(ClientServerPair) == 32, "two 16-byte addresses");

// The inspector of one learnt rule: SNAPCHAT for the one client the DNS
// answer went to, kNoMatch for everyone else reaching that server.
class MatchClientIp : public Inspector {
 public:
  MatchClientIp(const IpAddr& client, int32_t protocol) : client_(client), protocol_(protocol) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  const IpAddr& client() const { return client_; }

 private:
  IpAddr client_;
  int32_t protocol_;
};

class SnapchatInspector : public DeclaredPlugin<SnapchatInspector>, public RuleCallbacks<SnapchatInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SNAPCHAT"};
  static constexpr SyncEventId kServerEvent = kSnapchatServersEvent;
  static constexpr uint32_t kLearntSeconds = 30;
  static constexpr uint16_t kServerPort = 443;
  // The apps' API host, and the service's API host in its cloud region.
  static constexpr const char* kServerHost = "app.snapchat.com";
  static constexpr const char* kSecondHost = "gcp.api.snapchat.com";

  // The serialization of kServerEvent.
  static bool OnInitPlugin();

  // No rule reaches it: kNoMatch.
  InspectFn Inspect;
  // The DNS name store's callback for an answer about kServerHost:
  // kDone when a pair was posted, kNoMatch when nothing can be learnt.
  InspectFn OnDnsAnswer;
  // The handler of kServerEvent on every worker thread; false when no
  // rule was added.
  bool OnServerEvent(const void* payload, uint32_t size);

  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  static constexpr auto kPush = ServiceCallOf<SnapchatInspector, &SnapchatInspector::PushProtocolId>;
  static constexpr ServiceRule<SnapchatInspector> kServiceRules[] = {
      {StoreThird, kDnsNameKey, kServerHost, ServiceCall<&SnapchatInspector::OnDnsAnswer>},
      {StoreHttp, "User-Agent", "Snapchat/*", kPush, kPriorityWeak},
      {StoreTls, "Host", kSecondHost, kPush},
      {StoreTls, "Host", kServerHost, kPush},
      ServiceRuleEnd<SnapchatInspector>(),
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("snapchat::SnapchatInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register SNAPCHAT sync event";
  static constexpr EventRow<SnapchatInspector> kEvents[] = {
      {kServerEvent, EventCall<&SnapchatInspector::OnServerEvent>},
  };

  int32_t ProtocolId() const { return protocol_id(); }
};

// The flow's client side: the receiver of a packet of the connection's
// second direction, else its sender.
IpAddr ClientOf(const Tuple& tuple, Conn& conn);

}  // namespace zorv

// The tokbox plug-in's thread instance: names the video-chat platform's web
// and TLS traffic TOKBOX by its two domains, and learns its media servers
// from DNS answers (tokbox_learning.cpp): the Flash media servers' answers
// register (asking client, server) with rtmp's host-pair registry so that
// the RTMP stream between them is TOKBOX (kTokboxHostPairsEvent); the RTP
// media servers' answers make the server's UDP flows TOKBOX for 30 s after
// their last use (kTokboxServersEvent).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/module_ids.h"
#include "zorv/types.h"
#include "tokbox_ids.h"

namespace zorv {

class TokboxInspector : public DeclaredPlugin<TokboxInspector>, public RuleCallbacks<TokboxInspector> {
 public:
  // Learnt UDP media servers live this long after their last use.
  static constexpr uint32_t kServerSeconds = 30;

  static constexpr const char* kProtocols[] = {"TOKBOX"};
  // The DNS name rule store takes the media servers' names.
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};

  // The two events' serialisations.
  static bool OnInitPlugin();

  // Not a rule member.
  InspectFn Inspect;

  // DNS name rule members: the answer's first address.
  InspectFn LearnHostPair;
  InspectFn LearnServer;

  // Event handlers: kTokboxHostPairsEvent, a (client, server) pair;
  // kTokboxServersEvent, one server endpoint.  Each reads only a payload
  // of its exact size.
  void RegisterHostPair(const void* payload, uint32_t size);
  void AddServerRule(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("TokboxInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Tokbox sync events";
  static constexpr EventRow<TokboxInspector> kEvents[] = {
      {kTokboxServersEvent, EventCall<&TokboxInspector::AddServerRule>},
      {kTokboxHostPairsEvent, EventCall<&TokboxInspector::RegisterHostPair>},
  };

  // TOKBOX pushed and made current, whatever the newest entry.
  static constexpr auto kPushTokbox = ServiceCallOf<TokboxInspector, &TokboxInspector::AppendProtocolId>;
  // The platform (tokbox.com) and its developer platform (opentok.com) on
  // HTTP and TLS, then the DNS names of its media servers: Flash media
  // servers stream over RTMP; the others carry RTP over UDP.
  static constexpr ServiceRule<TokboxInspector> kServiceRules[] = {
      {StoreHttp, "Host", "tokbox.com", kPushTokbox},
      {StoreHttp, "Host", "*.tokbox.com", kPushTokbox},
      {StoreHttp, "Host", "opentok.com", kPushTokbox},
      {StoreHttp, "Host", "*.opentok.com", kPushTokbox},
      {StoreTls, "Host", "*.tokbox.com", kPushTokbox},
      {StoreTls, "Host", "*.opentok.com", kPushTokbox},
      {StoreThird, kDnsNameKey, "*-fms.tokbox.com", ServiceCall<&TokboxInspector::LearnHostPair>},
      {StoreThird, kDnsNameKey, "*-oms.tokbox.com", ServiceCall<&TokboxInspector::LearnServer>},
      ServiceRuleEnd<TokboxInspector>(),
  };

  int32_t ProtocolId() const { return protocol_id(); }
};

// The payload of kTokboxHostPairsEvent.
struct TokboxHostPair {
  IpAddr client;
  IpAddr server;
};
static_assert(sizeof(TokboxHostPair) == 32, "two addresses");

// Post the events; false when nothing was posted (an address that cannot
// name one server, or no memory).
bool PostTokboxHostPair(const IpAddr& client, const IpAddr& server);
bool PostTokboxServer(const IpAddr& server);

}  // namespace zorv

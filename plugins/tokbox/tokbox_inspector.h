// The tokbox plug-in's thread instance: names the video-chat platform's web
// and TLS traffic TOKBOX by its two domains, and learns its media servers
// from DNS answers (tokbox_learning.cpp): the Flash media servers' answers
// register (asking client, server) with rtmp's host-pair registry so that
// the RTMP stream between them is TOKBOX (event 80); the RTP media
// servers' answers make the server's UDP flows TOKBOX for 30 s after their
// last use (event 79).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "zorv/key_value_rule_store.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"
#include "zorv/types.h"

namespace zorv {

class TokboxInspector : public Inspector, public PluginImpl<TokboxInspector>, public RuleCallbacks<TokboxInspector> {
 public:
  // Learnt UDP media servers live this long after their last use.
  static constexpr uint32_t kServerSeconds = 30;

  bool InitThread();
  void Initialize();
  void ExitThread();

  // Not a rule member.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  // TOKBOX pushed and made current, whatever the newest entry.
  uint32_t PushTokbox(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return PushProtocolIdAlways(parent, packet, tuple, conn);
  }
  // DNS name rule members: the answer's first address.
  uint32_t LearnHostPair(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t LearnServer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Event handlers: 80, a (client, server) pair; 79, one server endpoint.
  // Each reads only a payload of its exact size.
  void RegisterHostPair(const void* payload, uint32_t size);
  void AddServerRule(const void* payload, uint32_t size);

  int32_t ProtocolId() const { return tokbox_id_; }

 private:
  void EditDnsRules(bool add);

  int32_t tokbox_id_ = 0;
  ServiceRuleStores stores_;
  KeyValueRuleStore* dns_names_ = nullptr;
};

// The payload of event 80.
struct TokboxHostPair {
  IpAddr client;
  IpAddr server;
};
static_assert(sizeof(TokboxHostPair) == 32, "two addresses");

// The HTTP and TLS rules, and the two DNS name patterns.
extern const ServiceRule<TokboxInspector> kTokboxServiceRules[];
extern const char* const kTokboxFlashServers;
extern const char* const kTokboxMediaServers;

// Post the events; false when nothing was posted (an address that cannot
// name one server, or no memory).
bool PostTokboxHostPair(const IpAddr& client, const IpAddr& server);
bool PostTokboxServer(const IpAddr& server);

bool InitTokboxPlugin();

}  // namespace zorv

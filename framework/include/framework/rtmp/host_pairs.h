// What the rtmp plug-in publishes for other plug-ins under module 273:
//   (kModuleRtmp, kIfaceKeyValueRules)  the RTMP key and value rule store: the "script" (swfUrl) and
//             "referer" (pageUrl) of every connect command are offered to
//             it; keys compare without case, so "Script" and "Referer" work
//   (kModuleRtmp, kIfaceHostPairs) the host-pair registry: a service that learnt elsewhere which
//             server a client will stream from registers the pair, and the
//             RTMP connection between them is pushed the service's protocol
// Both are per worker thread and absent when rtmp is not loaded.  A pair
// learnt from a replicated event is registered by the event's handler on
// every thread.  A pair lives while it is used (registered or matched) at
// least once a minute.
//
//   if (IRegisterHostPair* pairs = RtmpHostPairs()) pairs->Register(client, server, my_id);
#pragma once

#include <cstdint>

#include "zorv/broker.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/types.h"
#include "framework/module_ids.h"

namespace zorv {

inline constexpr const char* kRtmpScriptKey = "script";
inline constexpr const char* kRtmpRefererKey = "referer";

class IRegisterHostPair {
 public:
  // Registers (client, server) -> protocol id, or renews the pair and
  // replaces its id.  Direction matters: (server, client) is another pair.
  // False when the pair cannot be stored.
  virtual bool Register(const IpAddr& client, const IpAddr& server, int32_t protocol_id) = 0;

 protected:
  ~IRegisterHostPair() = default;
};

// The calling thread's registry, null without the rtmp plug-in.
inline IRegisterHostPair* RtmpHostPairs() {
  return InterfaceBroker::Get<IRegisterHostPair>(kModuleRtmp, kIfaceHostPairs);
}

// The calling thread's RTMP rule store, null without the rtmp plug-in.
inline KeyValueRuleStore* RtmpRuleStore() {
  return InterfaceBroker::Get<KeyValueRuleStore>(kModuleRtmp, kIfaceKeyValueRules);
}

}  // namespace zorv

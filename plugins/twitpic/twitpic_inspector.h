// The twitpic plug-in: the picture service's HTTP and TLS traffic
// (TWITPIC), by its own hosts and, on the public cloud-storage host it
// shares with everyone else, by the service's folder there.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/app_pusher.h"

namespace zorv {

struct FlowString;

class TwitpicInspector : public DeclaredPlugin<TwitpicInspector>, public RuleCallbacks<TwitpicInspector> {
 public:
  static constexpr const char* kProtocols[] = {"TWITPIC"};
  static constexpr const char* kDomain = "twitpic.com";
  static constexpr const char* kStorageHost = "s3.amazonaws.com";
  // The service's folder on the storage host, trailing slash included.
  static constexpr char kFolder[] = "/twitpic/";

  // TWITPIC appended and made current whatever the top is; kDone.
  InspectFn Inspect;
  // A request to the storage host: TWITPIC for a URI under the folder,
  // kNoMatch (left to other rules) for any other.
  InspectFn InspectStorage;

  static bool IsServiceObject(const FlowString& uri);

  static constexpr auto kPush = ServiceCall<&TwitpicInspector::Inspect>;
  static constexpr ServiceRule<TwitpicInspector> kServiceRules[] = {
      {StoreHttp, "Host", kStorageHost, ServiceCall<&TwitpicInspector::InspectStorage>},
      {StoreHttp | AlsoSubdomains, "Host", kDomain, kPush},
      // The service's image proxy.
      {StoreHttp, "Host", "*.twitpicproxy.com", kPush},
      {StoreTls, "Host", kDomain, kPush},
      ServiceRuleEnd<TwitpicInspector>(),
  };

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv

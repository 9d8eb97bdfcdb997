// The nokia plug-in's thread instance: names the phone maker's online
// services, its web sites NOKIA, its application store NOKSTORE, its
// synchronisation NOKSYNC, its maps NOKMAPS, its music NOKMUSIC and its
// messaging NOKMSG, by host, Referer and user-agent rules in the HTTP and
// TLS stores; the music client is told by its own request header and a
// user agent that names the maker after the product token.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/name_pushers.h"

namespace zorv {

class NokiaInspector : public DeclaredPlugin<NokiaInspector> {
 public:
  static constexpr const char* kProtocols[] = {"NOKIA", "NOKSTORE", "NOKSYNC", "NOKMAPS", "NOKMUSIC", "NOKMSG"};
  enum : uint32_t { kNokia, kStore, kSync, kMaps, kMusic, kMessaging };

  // Every rule names its own member; Inspect itself claims nothing.
  InspectFn Inspect;
  // A request with the music client's header: NOKMUSIC when its
  // User-Agent names the maker after its first six characters.
  InspectFn InspectMusicClient;

  // Whether a User-Agent value names the maker past the product token's
  // first six characters.
  static bool IsMusicClientAgent(const FlowString& agent);

  // The services' hosts and user agents (nokia_rules.cpp).
  static const ServiceRule<NokiaInspector> kServiceRules[];
};

}  // namespace zorv

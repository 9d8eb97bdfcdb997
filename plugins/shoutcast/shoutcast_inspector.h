// The shoutcast plug-in: an HTTP message with an "icy-name" header is an
// internet-radio stream; the connection's HTTP entry is replaced in place
// by SHOUTCAS, which becomes current.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class ShoutcastInspector : public DeclaredPlugin<ShoutcastInspector> {
 public:
  static constexpr const char* kIcyHeader = "icy-name";
  static constexpr const char* kProtocols[] = {"HTTP", "SHOUTCAS"};
  enum : uint32_t { kHttp, kShoutcast };

  // The member of the "icy-name" rule; always kDone.
  InspectFn Inspect;

  // Any "icy-name" value, in the HTTP header rule store; left alone at the
  // end when the http plug-in ended (or changed) since the bind.
  static constexpr ServiceRule<ShoutcastInspector> kServiceRules[] = {
      {StoreHttp, kIcyHeader, "*", ServiceCall<&ShoutcastInspector::Inspect>},
      ServiceRuleEnd<ShoutcastInspector>(),
  };

  int32_t http_id() const { return protocol_id(kHttp); }
  int32_t shoutcast_id() const { return protocol_id(kShoutcast); }
};

}  // namespace zorv

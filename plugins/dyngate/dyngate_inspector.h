// The dyngate plug-in: names DYNGATE the web requests through which the
// DynGate client (TeamViewer's HTTP fallback) tunnels its traffic: a GET
// of "/din.aspx" or a POST of "/dout.aspx" whose query names the client.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class DyngateInspector : public DeclaredPlugin<DyngateInspector> {
 public:
  static constexpr const char* kProtocols[] = {"DYNGATE"};
  // The script path that precedes the query ("/din.aspx?", "/dout.aspx").
  static constexpr uint64_t kSkippedUriBytes = 10;

  // kDone with DYNGATE pushed when the request's URI names the client
  // after its first kSkippedUriBytes bytes; kNoMatch otherwise.
  InspectFn Inspect;

  static const ServiceRule<DyngateInspector> kServiceRules[];
};

}  // namespace zorv

// The proxy plug-in: HTTP requests to the hosts of a table of web-proxy
// sites are PRIVAX, and so are TLS connections whose server name is one of
// the flagged hosts.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"

namespace zorv {

// One host pattern of the table; `tls` marks the rows that also name TLS
// connections by their server name.
struct ProxyHost {
  const char* pattern;
  uint8_t tls;
};

// The table, ended by a row with a null pattern: each domain exactly and
// as "*." and the domain, then one single host name.
extern const ProxyHost kProxyHosts[];

class ProxyInspector : public DeclaredPlugin<ProxyInspector>, public RuleCallbacks<ProxyInspector> {
 public:
  static constexpr const char* kProtocols[] = {"PRIVAX"};

  // Each row's Host rule, logged as it is added; the flagged rows' host
  // rules in the TLS registry as well.
  void OnBind();
  void OnUnbind();

  // Bound to no rule.
  InspectFn Inspect;

  int32_t ProtocolId() const { return protocol_id(); }
  // The callback of every row's rule: pushes PRIVAX unless it is the top.
  InspectorCallback Pusher() { return InspectorCallback::Bind<&ProxyInspector::PushProtocolId>(this); }

 private:
  ServiceRuleStores stores_;  // the HTTP store and the TLS registry the rows are in
};

}  // namespace zorv

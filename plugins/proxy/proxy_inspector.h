// The proxy plug-in: HTTP requests to the hosts of a table of web-proxy
// sites are PRIVAX, and so are TLS connections whose server name is one of
// the flagged hosts.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/key_value_rule_store.h"
#include "framework/plugin.h"
#include "framework/tls/register_tls_event.h"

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

class ProxyInspector : public Inspector, public RuleCallbacks<ProxyInspector>, public PluginImpl<ProxyInspector> {
 public:
  void Initialize();
  void ExitThread();

  // Bound to no rule.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kDone; }

  int32_t ProtocolId() const { return privax_id_; }
  // The callback of every row's rule: pushes PRIVAX unless it is the top.
  InspectorCallback Pusher() { return InspectorCallback::Bind<&ProxyInspector::PushProtocolId>(this); }

 private:
  int32_t privax_id_ = 0;
  lyx::intrusive_ptr<KeyValueRuleStore> rules_;  // the HTTP store the rules are in
  tls::IRegisterTlsEvent* tls_rules_ = nullptr;  // the TLS registry the flagged rows are in
};

bool InitProxyPlugin();

}  // namespace zorv

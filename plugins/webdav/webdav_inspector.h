// The webdav plug-in: teaches the HTTP parser the WebDAV methods, names
// WebDAV requests WEBDAV through the HTTP header rules, and offers the
// headers of their responses to its own key and value rule store
// (kModuleWebdav "WEBDAV", kIfaceKeyValueRules, replicated under
// kWebdavRulesEvent), so that other plug-ins can name particular WebDAV
// services by response headers.
#pragma once

#include <cstdint>

#include "zorv/key_value_rule_store.h"
#include "zorv/parent_dpi.h"
#include "framework/declared_plugin.h"
#include "webdav_ids.h"

namespace zorv {

class WebDavInspector : public DeclaredPlugin<WebDavInspector>, public ParentDpi {
 public:
  static constexpr const char* kProtocols[] = {"WEBDAV"};
  static constexpr uint32_t kModule = kModuleWebdav;
  static constexpr const char* kModuleName = "WEBDAV";
  // The rule store's event, whose handler is the store.
  static constexpr SyncEventId kClaimedEvents[] = {kWebdavRulesEvent};

  // The WebDAV request methods, in the order they are added.
  static constexpr const char* kMethods[] = {"PROPFIND", "PROPPATCH", "MKCOL", "COPY", "MOVE", "LOCK", "UNLOCK"};

  ~WebDavInspector() override;

  // The replication of the own store's rules.
  static bool OnInitPlugin();
  bool OnInitThread();
  bool RegisterInterfaces();
  // The methods taught to the HTTP parser.
  void OnBind();
  // The own store withdrawn (the methods stay in the HTTP list: it has no
  // removal).
  void OnUnbind();

  // The callback of the HTTP rules (a WebDAV method or a "Translate"
  // header): pushes WEBDAV and waits for the response.
  InspectFn Inspect;
  InspectFn OnRequest;
  // The response's headers against the own store; the children of its
  // rules run with this instance as their parent.
  InspectFn OnResponse;

  // The HTTP parser offers a request's method as an entry named after the
  // method with the URI as its value: each method rule is keyed by the
  // method itself and takes any URI; then any "Translate" header.
  static const ServiceRule<WebDavInspector> kServiceRules[];

  // ParentDpi, as the own store's children see it: no interfaces, no
  // pending callbacks, the WEBDAV identifier.
  uint32_t DispatchCallback(PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  int32_t GetProtocolId() override { return protocol_id(); }

  KeyValueRuleStore* store() const { return store_.get(); }

 private:
  lyx::intrusive_ptr<KeyValueRuleStore> store_;  // own store (kModuleWebdav, kIfaceKeyValueRules)
};

}  // namespace zorv

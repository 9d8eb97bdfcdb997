// The webdav plug-in: teaches the HTTP parser the WebDAV methods, names
// WebDAV requests WEBDAV through the HTTP header rules, and offers the
// headers of their responses to its own key and value rule store
// (module 278 "WEBDAV", interface 8, replicated under event 98), so that
// other plug-ins can name particular WebDAV services by response headers.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/parent_dpi.h"
#include "framework/plugin.h"

namespace zorv {

class WebDavInspector : public Inspector, public ParentDpi, public PluginImpl<WebDavInspector> {
 public:
  // The WebDAV request methods, in the order they are added.
  static constexpr const char* kMethods[] = {"PROPFIND", "PROPPATCH", "MKCOL", "COPY", "MOVE", "LOCK", "UNLOCK"};

  ~WebDavInspector() override;

  bool InitThread();
  bool RegisterInterfaces();
  void Initialize();
  void ExitThread();

  // The callback of the HTTP rules (a WebDAV method or a "Translate"
  // header): pushes WEBDAV and waits for the response.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    return OnRequest(parent, packet, tuple, conn);
  }
  uint32_t OnRequest(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The response's headers against the own store; the children of its
  // rules run with this instance as their parent.
  uint32_t OnResponse(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // ParentDpi, as the own store's children see it: no interfaces, no
  // pending callbacks, the WEBDAV identifier.
  uint32_t DispatchCallback(PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  int32_t GetProtocolId() override { return webdav_id_; }

  KeyValueRuleStore* store() const { return store_.get(); }

 private:
  void ForEachRule(bool add);

  int32_t webdav_id_ = 0;
  lyx::intrusive_ptr<KeyValueRuleStore> store_;       // own store (278, 8)
  lyx::intrusive_ptr<KeyValueRuleStore> http_rules_;  // the HTTP store our rules are in
};

bool InitWebDavPlugin();

}  // namespace zorv

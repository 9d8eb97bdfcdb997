// The websocket plug-in: an HTTP connection whose server answers 101 with
// "Upgrade: WebSocket" and "Sec-WebSocket-Accept" becomes WEBSOCK in place
// of HTTP.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/key_value_rule_store.h"
#include "framework/plugin.h"

namespace zorv {

class WebSocketInspector : public Inspector, public PluginImpl<WebSocketInspector> {
 public:
  void Initialize();
  void ExitThread();

  // The callback of the "Sec-WebSocket-Accept" rule: checks the upgrade and
  // replaces HTTP and everything above it with WEBSOCK.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int32_t websock_id() const { return websock_id_; }
  int32_t http_id() const { return http_id_; }

 private:
  int32_t websock_id_ = 0;
  int32_t http_id_ = 0;
  lyx::intrusive_ptr<KeyValueRuleStore> rules_;  // the HTTP store the rule is in
};

bool InitWebSocketPlugin();

}  // namespace zorv

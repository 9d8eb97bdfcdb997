// The websocket plug-in: an HTTP connection whose server answers 101 with
// "Upgrade: WebSocket" and "Sec-WebSocket-Accept" becomes WEBSOCK in place
// of HTTP.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class WebSocketInspector : public DeclaredPlugin<WebSocketInspector> {
 public:
  static constexpr const char* kProtocols[] = {"WEBSOCK"};

  // The callback of the "Sec-WebSocket-Accept" rule: checks the upgrade and
  // replaces HTTP and everything above it with WEBSOCK.
  InspectFn Inspect;

  // Any "Sec-WebSocket-Accept" header of the HTTP header rule store
  // (kModuleHttp, kIfaceKeyValueRules).
  static constexpr ServiceRule<WebSocketInspector> kServiceRules[] = {
      {StoreHttp, "Sec-WebSocket-Accept", "*", ServiceCall<&WebSocketInspector::Inspect>},
      ServiceRuleEnd<WebSocketInspector>(),
  };

  // HTTP is http's name: looked up, not registered.
  void OnBind();

  int32_t websock_id() const { return protocol_id(); }
  int32_t http_id() const { return http_id_; }

 private:
  int32_t http_id_ = 0;
};

}  // namespace zorv

// The HTTP form of the web parser: HTTP's message-length rules, the end of
// inspection after "http.maxpersist" transactions, the request URL
// attribute, the Host header offered to the rules without its port, and the
// CONNECT tunnel whose payload is classified as a connection of its own.
#pragma once

#include <cstdint>

#include "framework/classify_conn.h"
#include "zorv/lyx/string.h"
#include "zorv/types.h"
#include "framework/web/web_dpi.h"

namespace zorv {
namespace http {

class HttpDpi : public WebDpi {
 public:
  HttpDpi(KeyValueRuleStore* rules, const WebMethodList* methods, const WebAttributes* attributes);
  ~HttpDpi() override;

  uint32_t OnHeaders(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                     WebMessage& message) override;
  uint32_t OnTransactionComplete(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                 lyx::intrusive_ptr<Conn>& conn) override;
  uint32_t CheckEnd(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  bool AllowsPipelining() const override { return true; }
  const char* GetName() const override { return "HTTP"; }
  bool HasBody(lyx::intrusive_ptr<Conn>& conn, WebMessage& message) override;
  uint16_t GetMemTag() const override { return 7; }
  int32_t GetProtocolId() override;

  // Every packet of either direction once the tunnel exists.
  InspectFn OnTunnelData;

  // "http://" + Host + URI for an origin-form URI, the URI itself when it
  // is absolute; false when none can be formed.
  static bool BuildRequestUrl(const WebMessage& message, lyx::string& url);
  // Shortens the first Host entry to the bare host (no port, no trailing
  // dot) and appends the untouched entry; a bracketed IPv6 literal keeps
  // its brackets, a port that is not 0..65535 leaves the value alone.
  static void NormaliseHost(WebMessage& message);

  const lyx::string& connect_target() const { return connect_target_; }
  ClassifyConn* tunnel() const { return tunnel_.get(); }

 private:
  lyx::string connect_target_;
  lyx::intrusive_ptr<ClassifyConn> tunnel_;
};

}  // namespace http
}  // namespace zorv

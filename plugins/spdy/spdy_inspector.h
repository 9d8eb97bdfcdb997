// The spdy plug-in's main class: names cleartext SPDY by the SETTINGS
// frame that opens a TCP connection (version 3 connections are parsed by a
// SpdyDpi), cleartext HTTP/2 by its connection preface, and the protocol
// inside TLS from the negotiated application protocol (ALPN rules).
#pragma once

#include <cstdint>

#include "spdy_dpi.h"
#include "framework/declared_plugin.h"

namespace zorv {
namespace spdy {

class SpdyInspector : public DeclaredPlugin<SpdyInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SPDY", "HTTP2"};
  enum : uint32_t { kSpdy, kHttp2 };
  // The first bytes of every cleartext HTTP/2 connection.
  static constexpr const char kHttp2Preface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  static constexpr uint64_t kHttp2PrefaceLength = 24;

  ~SpdyInspector() override;

  // Process-wide: the six attributes.
  static bool OnInitPlugin();

  // The work is in the rule callbacks.
  InspectFn Inspect;

  // After the port rules: the ALPN rules (the TLS store's ALPN rules are
  // no rows of the service rule table), the HTTP header store the parsers
  // use, the attribute registrations.
  void OnBind();
  void OnUnbind();

  // Rule callbacks.
  InspectFn DetectSpdy;
  InspectFn DetectHttp2;
  InspectFn OnSpdyAlpn;
  InspectFn OnHttpDraftAlpn;

  // Any port: every TCP connection's first data is looked at.
  // DetectHttp2 refuses at once data shorter than the preface or not
  // opening with it.  (DetectSpdy waits for 8 bytes whatever they begin
  // with: no test.)
  static constexpr FirstDataTest kHttp2Test = FirstDataTest::Sizes(kHttp2PrefaceLength).FirstBytes('P');
  static constexpr PortRule<SpdyInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&SpdyInspector::DetectSpdy>},
      {kTransportTcp, 0, PortCall<&SpdyInspector::DetectHttp2>, kPriorityDefault, &kHttp2Test},
  };

  const SpdyAttributes& attributes() const { return attributes_; }
  const lyx::intrusive_ptr<KeyValueRuleStore>& http_rules() const { return http_rules_; }
  int32_t spdy_id() const { return protocol_id(kSpdy); }
  int32_t http2_id() const { return protocol_id(kHttp2); }

 private:
  void RegisterAttributes();
  void UnregisterAttributes();

  SpdyAttributes attributes_;
  lyx::intrusive_ptr<KeyValueRuleStore> http_rules_;
};

}  // namespace spdy
}  // namespace zorv

// The spdy plug-in's main class: names cleartext SPDY by the SETTINGS
// frame that opens a TCP connection (version 3 connections are parsed by a
// SpdyDpi), cleartext HTTP/2 by its connection preface, and the protocol
// inside TLS from the negotiated application protocol (ALPN rules).
#pragma once

#include <cstdint>

#include "spdy_dpi.h"
#include "framework/plugin.h"

namespace zorv {
namespace spdy {

class SpdyInspector : public Inspector, public PluginImpl<SpdyInspector> {
 public:
  // The first bytes of every cleartext HTTP/2 connection.
  static constexpr const char kHttp2Preface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  static constexpr uint64_t kHttp2PrefaceLength = 24;

  ~SpdyInspector() override;

  // The work is in the rule callbacks.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  void Initialize();
  void ExitThread();

  // Rule callbacks.
  uint32_t DetectSpdy(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t DetectHttp2(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnSpdyAlpn(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnHttpDraftAlpn(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  const SpdyAttributes& attributes() const { return attributes_; }
  const lyx::intrusive_ptr<KeyValueRuleStore>& http_rules() const { return http_rules_; }
  int32_t spdy_id() const { return spdy_id_; }
  int32_t http2_id() const { return http2_id_; }

 private:
  void RegisterAttributes();
  void UnregisterAttributes();

  SpdyAttributes attributes_;
  lyx::intrusive_ptr<KeyValueRuleStore> http_rules_;
  int32_t spdy_id_ = 0;
  int32_t http2_id_ = 0;
};

// Process-wide: the protocol names and the six attributes.
bool InitSpdyPlugin();

}  // namespace spdy
}  // namespace zorv

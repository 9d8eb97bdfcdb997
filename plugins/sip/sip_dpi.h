// The SIP form of the web parser: SIP's message lengths (Content-Length,
// or the rest of the datagram on UDP), the application named by the From
// domain or by a header rule, the messages whose bodies carry SDP, and
// "sip.maxpersist".
#pragma once

#include <cstdint>

#include "zorv/lyx/string.h"
#include "framework/web/web_dpi.h"

namespace zorv {
namespace sip {

class SipInspector;

class SipDpi : public WebDpi {
 public:
  // Bodies longer than this are never read for SDP.
  static constexpr uint64_t kMaxSdpBody = 15359;

  SipDpi(KeyValueRuleStore* rules, const WebMethodList* methods, const WebAttributes* attributes);
  ~SipDpi() override;

  uint32_t OnHeaders(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                     WebMessage& message) override;
  uint32_t CheckEnd(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  const char* GetName() const override { return "SIP"; }
  bool HasBody(lyx::intrusive_ptr<Conn>&, WebMessage&) override { return body_length_ != 0; }
  uint16_t GetMemTag() const override { return 13; }
  bool GetContentLength(lyx::intrusive_ptr<Conn>&, const WebMessage&, uint64_t* length) override {
    *length = body_length_;
    return true;
  }
  // Never completes a transaction; applies "sip.maxpersist".
  bool IsFinalStatus(uint32_t status) const override;
  int32_t GetProtocolId() override;

  const lyx::string& boundary() const { return boundary_; }
  uint64_t body_length() const { return body_length_; }
  int32_t app_id() const { return app_id_; }
  bool sdp_pending() const { return sdp_pending_ != 0; }

 private:
  void ReadBoundary(const FlowString& content_type);
  void CheckFromDomain(const WebMessage& message, Conn& conn);
  void NoteApplication(Conn& conn);
  void ParseSdpBody(Conn& conn, bool request);
  void ParseMultipartSdp(Conn& conn, bool request);
  void ParseSdpMedia(const KeyValueHeader& lines);

  lyx::string boundary_;  // "\r\n--" + the boundary, or empty
  uint64_t body_length_ = 0;
  int32_t app_id_ = 0;
  uint8_t sdp_pending_ = 0;
  uint8_t from_seen_[2] = {0, 0};
};

}  // namespace sip
}  // namespace zorv

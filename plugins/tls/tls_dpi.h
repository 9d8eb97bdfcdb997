// The per-connection object of a TLS connection: owns the two record
// parsers, turns handshake milestones into rule look-ups, and keeps what
// the connection learns (protocol identifiers, tls.* attributes) aside
// until the handshake has gone as far as "tls.strictness" asks.
#pragma once

#include <cstdint>

#include "record.h"
#include "framework/tls/tls_parent.h"
#include "tls_state.h"
#include "zorv/app_stack.h"
#include "framework/classify_conn.h"
#include "zorv/inspector.h"
#include "zorv/inspector_chain.h"
#include "zorv/lyx/list.h"
#include "zorv/parent_dpi.h"

namespace zorv {
namespace tls {

class TlsInspector;

// Whether a cipher suite leaves the application data in the clear.
bool IsNullCipher(uint16_t suite);

// The "CipherAndCompression" value: six lower-case hexadecimal digits, the
// suite (4) then the compression method (2), NUL-terminated.
void CipherRuleKey(uint16_t suite, uint8_t compression, char out[7]);

class TlsDpi : public Inspector, public IParentDpi, public ITlsParent, public TlsState {
 public:
  enum Flag : uint8_t {
    kCommitted = 0x01,
    kClassified = 0x02,
    kInnerActive = 0x04,
    kPortTried = 0x08,
  };

  explicit TlsDpi(TlsInspector* owner) : owner_(owner) {}
  ~TlsDpi() override;

  InspectFn Inspect;

  // Replaces both record parsers: TLS records for kind 1, SSLv2 otherwise;
  // false (kErrorNoMemory) when either cannot be had.
  bool CreateRecords(uint32_t kind);

  // ParentDpi towards the children run from the rules.
  void* GetInterface(uint32_t id) override;
  uint32_t DispatchCallback(PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kDone; }
  bool HasCallback(PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&, uint32_t& result) override {
    result = kDone;
    return false;
  }
  void AddCallback(lyx::intrusive_ptr<Conn>&, uint32_t, InspectorCallback callback, uint32_t) override {
    callback.reset();
  }
  int32_t GetProtocolId() override;

  // IParentDpi
  bool AddEventCallback(lyx::intrusive_ptr<Conn>& conn, uint8_t direction, InspectorCallback callback, uint32_t kind,
                        bool claim) override;
  void RemoveEventCallback(lyx::intrusive_ptr<Conn>& conn, uint8_t direction, InspectorCallback callback,
                           uint32_t kind) override;
  bool RunEventCallbacks(uint32_t kind, uint8_t direction, const PacketContext& ctx) override;
  void ClearEventCallbacks();

  // ITlsParent
  bool GetName(FlowString& out) override {
    out = current_name;
    return out.length != 0;
  }
  bool GetNameString(lyx::string& out) override;
  bool HasSessionId() override { return session_id_present; }
  bool IsCertificateRead() override { return (certificate.flags & CertificateInfo::kRead) != 0; }
  const CertificateInfo& GetCertificate() override { return certificate; }
  FlowString GetIssuerName() override { return certificate.issuer_common_name; }
  int64_t GetNotBefore() override;
  int64_t GetNotAfter() override;
  bool GetServerName(lyx::string& out) override;
  bool HasSessionTicket() override { return session_ticket_offered; }
  uint8_t GetSubjectAttributeCount() override { return certificate.subject_count; }
  uint8_t GetIssuerAttributeCount() override { return certificate.issuer_count; }
  bool HasMoreCertificateFields() override { return (certificate.flags & CertificateInfo::kMoreFields) != 0; }
  const lyx::string& GetAlpn() override { return alpn; }
  uint32_t SetInnerProtocol(const uint32_t& id) override { return inner_protocol_ = id; }

  // TlsState hooks.
  void OnTlsEvent(uint32_t event, uint8_t direction, const PacketContext& ctx) override;
  void DispatchAttribute(int32_t column, const FlowString& value) override;
  bool WantsMetadata(const PacketContext& ctx) const override;
  void OnServerSessionId(const IpAddr& client, const lyx::string& id) override;

  // Moves the private stack onto the connection and dispatches the
  // buffered attributes.
  void Commit(const PacketContext& ctx);
  // Runs the callbacks of a chain with the private stack standing in for
  // the connection's until commit; the last result.
  uint32_t RunChain(InspectorChain& chain, const PacketContext& ctx);

  uint8_t flags() const { return flags_; }
  ClassifyConn* inner_classifier() const { return inner_.get(); }
  const AppStack& private_stack() const { return private_stack_; }
  uint64_t buffered_attributes() const;

 private:
  struct Buffered {
    int32_t column;
    lyx::string value;
  };

  uint32_t Finish(const PacketContext& ctx);
  void OfferHost(const FlowString& name, const PacketContext& ctx);
  // Runs the rules of a key for a value; whether a chain was run.
  bool OfferRule(const char* key, const char* value, uint64_t length, const PacketContext& ctx);
  void RunList(InspectorChain& list, const PacketContext& ctx);
  void OnServerHello(const PacketContext& ctx);
  void TryPortCallback(uint8_t direction, const PacketContext& ctx);
  void InsertInnerProtocol(const PacketContext& ctx);
  // A NULL-encryption session: a classifier for the application data.
  void StartInnerClassifier(const PacketContext& ctx);
  // Hands the open application-data record's buffered bytes from the read
  // offset on to the inner classifier, segment by segment.
  void FeedInnerClassifier(uint8_t direction, const PacketContext& ctx);

  TlsInspector* owner_;
  lyx::list<Buffered> buffered_;
  AppStack private_stack_;
  lyx::intrusive_ptr<Record> records_[2];
  static constexpr uint32_t kKinds = 5;
  InspectorChain& EventList(uint32_t kind, uint8_t direction) {
    return event_callbacks_[kind][(kind == 1 || kind == 4) ? 0 : direction & 1];
  }
  bool AnyEventCallback() const;

  uint32_t inner_protocol_ = 0;
  lyx::intrusive_ptr<ClassifyConn> inner_;
  InspectorChain event_callbacks_[kKinds][2];
  uint8_t flags_ = 0;
};

}  // namespace tls
}  // namespace zorv

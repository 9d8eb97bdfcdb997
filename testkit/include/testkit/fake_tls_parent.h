// Stand-ins for the TLS parent that the callbacks of the TLS rules see:
// a handshake with the server name (and the ALPN) a test sets, and a
// connection object that also records the event callbacks registered with
// it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/module_ids.h"
#include "framework/tls/tls_parent.h"
#include "zorv/inspector_callback.h"
#include "zorv/parent_dpi.h"

namespace zorv::testing {

struct NamedTls final : ParentDpi, tls::ITlsParent {
  void* GetInterface(uint32_t id) override { return id == kIfaceTlsParent ? static_cast<tls::ITlsParent*>(this) : nullptr; }
  bool GetName(FlowString&) override { return false; }
  bool GetNameString(lyx::string& out) override { return GetServerName(out); }
  bool HasSessionId() override { return false; }
  bool IsCertificateRead() override { return false; }
  const tls::CertificateInfo& GetCertificate() override { return certificate; }
  FlowString GetIssuerName() override { return {}; }
  int64_t GetNotBefore() override { return 0; }
  int64_t GetNotAfter() override { return 0; }
  // False while `name` is empty.
  bool GetServerName(lyx::string& out) override {
    if (name.empty()) return false;
    out = name.c_str();
    return true;
  }
  bool HasSessionTicket() override { return false; }
  uint8_t GetSubjectAttributeCount() override { return 0; }
  uint8_t GetIssuerAttributeCount() override { return 0; }
  bool HasMoreCertificateFields() override { return false; }
  const lyx::string& GetAlpn() override { return alpn; }
  uint32_t SetInnerProtocol(const uint32_t&) override { return 0; }

  std::string name;
  tls::CertificateInfo certificate;
  lyx::string alpn;
};

// A stand-in TLS connection object for the children of the TLS rules: the
// server name it reports (interface 20) and the per-connection callbacks
// children register with it (interface 27), recorded and, when a test
// says so, refused.
struct FakeTlsParent : tls::IParentDpi, tls::ITlsParent {
  struct Registration {
    uint8_t direction;
    InspectorCallback callback;
    uint32_t kind;
    bool claim;
  };

  void* GetInterface(uint32_t id) override {
    if (id == kIfaceTlsParent) return static_cast<tls::ITlsParent*>(this);
    if (id == kIfaceParentDpi && offers_events) return static_cast<tls::IParentDpi*>(this);
    return nullptr;
  }
  int32_t GetProtocolId() override { return protocol_id; }

  bool AddEventCallback(lyx::intrusive_ptr<Conn>&, uint8_t direction, InspectorCallback callback, uint32_t kind,
                        bool claim) override {
    if (refuse_events) return false;
    registrations.push_back({direction, callback, kind, claim});
    return true;
  }
  void RemoveEventCallback(lyx::intrusive_ptr<Conn>&, uint8_t, InspectorCallback, uint32_t) override {}

  bool GetServerName(lyx::string& out) override {
    out = lyx::string(server_name.data(), server_name.size());
    return !server_name.empty();
  }
  bool GetName(FlowString&) override { return false; }
  bool GetNameString(lyx::string& out) override { return GetServerName(out); }
  bool HasSessionId() override { return false; }
  bool IsCertificateRead() override { return false; }
  const tls::CertificateInfo& GetCertificate() override { return certificate; }
  FlowString GetIssuerName() override { return FlowString(); }
  int64_t GetNotBefore() override { return 0; }
  int64_t GetNotAfter() override { return 0; }
  bool HasSessionTicket() override { return false; }
  uint8_t GetSubjectAttributeCount() override { return 0; }
  uint8_t GetIssuerAttributeCount() override { return 0; }
  bool HasMoreCertificateFields() override { return false; }
  const lyx::string& GetAlpn() override { return alpn; }
  uint32_t SetInnerProtocol(const uint32_t&) override { return 0; }

  std::string server_name;
  int32_t protocol_id = 0;
  bool offers_events = true;  // interface 27 answered
  bool refuse_events = false;  // AddEventCallback answers false
  std::vector<Registration> registrations;
  tls::CertificateInfo certificate;
  lyx::string alpn;
};

}  // namespace zorv::testing

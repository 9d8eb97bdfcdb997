// Interface 20 of a TLS connection object: what the children run from the
// TLS rules may ask of the connection they were called for.
#pragma once

#include <cstdint>

#include "framework/tls/certificate_info.h"
#include "zorv/flow_string.h"
#include "zorv/lyx/string.h"
#include "zorv/parent_dpi.h"

namespace zorv {
namespace tls {

class ITlsParent {
 public:
  // The name the "Host" rules look at; true when not empty.
  virtual bool GetName(FlowString& out) = 0;
  virtual bool GetNameString(lyx::string& out) = 0;
  virtual bool HasSessionId() = 0;
  virtual bool IsCertificateRead() = 0;
  virtual const CertificateInfo& GetCertificate() = 0;
  virtual FlowString GetIssuerName() = 0;
  virtual int64_t GetNotBefore() = 0;
  virtual int64_t GetNotAfter() = 0;
  virtual bool GetServerName(lyx::string& out) = 0;
  virtual bool HasSessionTicket() = 0;
  virtual uint8_t GetSubjectAttributeCount() = 0;
  virtual uint8_t GetIssuerAttributeCount() = 0;
  virtual bool HasMoreCertificateFields() = 0;
  virtual const lyx::string& GetAlpn() = 0;
  // The protocol inside TLS, inserted right after "SSL" once the "ALPN"
  // rules have run.
  virtual uint32_t SetInnerProtocol(const uint32_t& id) = 0;

 protected:
  ~ITlsParent() = default;
};

// Interface 27: per-connection callbacks of the children (kinds: 0 keep the
// connection object attached, 1 at the certificate, 2 at the next packet of
// the direction, 3 at the next application-data record of the direction,
// 4 at the ServerHello).  Each registration runs once.
class IParentDpi : public ParentDpi {
 public:
  // False for an unknown kind, a kind whose event has passed, or no memory;
  // `claim` marks the connection claimed by the caller.
  virtual bool AddEventCallback(lyx::intrusive_ptr<Conn>& conn, uint8_t direction, InspectorCallback callback,
                                uint32_t kind, bool claim) = 0;
  virtual void RemoveEventCallback(lyx::intrusive_ptr<Conn>& conn, uint8_t direction, InspectorCallback callback,
                                   uint32_t kind) = 0;

 protected:
  ~IParentDpi() = default;
};

}  // namespace tls
}  // namespace zorv

// Reads the names, validity and shape of an X.509 certificate in place
// (DER through a FlowString).  Nothing is verified and nothing is copied.
#pragma once

#include <cstdint>

#include "tls_state.h"

namespace zorv {
namespace tls {

// One DER element header at pos: tag byte, short or long (1 to 4 bytes)
// length.  0 with pos at the value; 1 when the header or value would pass
// the end of `s`, or the length form is indefinite (0x80) or too long.
int ReadTlv(const FlowString& s, uint64_t& pos, uint8_t& tag, uint64_t& length);

// 0 when the certificate has the expected shape; the summary is filled as
// far as the walk got either way.
int WalkCertificate(CertificateInfo& info, const FlowString& cert);

// Name, validity and time readers of the walk; 0 or 1.
int ParseSubject(CertificateInfo& info, const FlowString& name);
int ParseIssuer(CertificateInfo& info, const FlowString& name);
int ParseValidity(CertificateInfo& info, const FlowString& validity);
int DecodeTime(CertTime& out, const FlowString& value, bool generalized);

}  // namespace tls
}  // namespace zorv

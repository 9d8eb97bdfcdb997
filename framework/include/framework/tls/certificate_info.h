// What a TLS connection learns of the server's certificate, as the TLS
// plug-in hands it to the plug-ins that ask through `ITlsParent`.
#pragma once

#include <cstdint>

#include "zorv/flow_string.h"

namespace zorv {
namespace tls {

// Broken-down calendar time, the nine fields in C `tm` order.
struct CertTime {
  int32_t sec = 0, min = 0, hour = 0, mday = 0, mon = 0, year = 0, wday = 0, yday = 0, isdst = 0;
};

// What the walk learns of the server's certificate.  Names point into the
// buffer that held the certificate; length 0 means absent.
struct CertificateInfo {
  enum : uint8_t { kMoreFields = 0x1, kRead = 0x2 };
  FlowString common_name;
  FlowString org_name;
  FlowString org_unit;
  CertTime not_before;
  CertTime not_after;
  FlowString issuer_common_name;
  uint8_t subject_count = 0;
  uint8_t issuer_count = 0;
  uint8_t version = 0;  // 0 until a certificate was read
  uint8_t flags = 0;
};

}  // namespace tls
}  // namespace zorv

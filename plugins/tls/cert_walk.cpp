#include "cert_walk.h"

namespace zorv {
namespace tls {

namespace {

constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagOid = 0x06;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagSet = 0x31;
constexpr uint8_t kTagUtcTime = 0x17;
constexpr uint8_t kTagGeneralizedTime = 0x18;
constexpr uint8_t kTagExplicitVersion = 0xA0;

constexpr uint32_t kOidCommonName = 0x550403;
constexpr uint32_t kOidOrgName = 0x55040A;
constexpr uint32_t kOidOrgUnit = 0x55040B;

void Count(uint8_t& counter) {
  if (counter != 0xFF) ++counter;
}

// Reads the next element, which must carry `tag`; its value is `value` and
// pos moves past it.
int Expect(const FlowString& s, uint64_t& pos, uint8_t tag, FlowString& value) {
  uint8_t t = 0;
  uint64_t n = 0;
  if (ReadTlv(s, pos, t, n) != 0 || t != tag) return 1;
  value = s.Sub(pos, n);
  pos += n;
  return 0;
}

// Walks the attributes of a Name: SETs of one or more SEQUENCEs, each an
// OBJECT IDENTIFIER and a value.  `on_attribute` sees the 24-bit value of a
// 3-byte identifier (0 for others) and the value; it returns true to stop.
template <typename OnAttribute>
int WalkName(const FlowString& name, uint8_t& counter, OnAttribute on_attribute) {
  uint64_t pos = 0;
  while (pos < name.length) {
    FlowString set;
    if (Expect(name, pos, kTagSet, set) != 0 || set.length == 0) return 1;
    uint64_t sp = 0;
    while (sp < set.length) {
      FlowString atv;
      if (Expect(set, sp, kTagSequence, atv) != 0) return 1;
      uint64_t ap = 0;
      FlowString oid;
      if (Expect(atv, ap, kTagOid, oid) != 0) return 1;
      Count(counter);
      if (oid.length != 3) continue;
      uint32_t id = uint32_t{oid.At(0)} << 16 | uint32_t{oid.At(1)} << 8 | oid.At(2);
      uint8_t tag = 0;
      uint64_t n = 0;
      if (ReadTlv(atv, ap, tag, n) != 0) return 1;
      if (on_attribute(id, atv.Sub(ap, n))) return 0;
    }
  }
  return 0;
}

// Up to `width` decimal digits at pos; stops at the first non-digit.
int32_t Digits(const FlowString& v, uint64_t pos, unsigned width) {
  int32_t n = 0;
  for (unsigned i = 0; i < width && pos + i < v.length; ++i) {
    uint8_t c = v.At(pos + i);
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

int ReadTlv(const FlowString& s, uint64_t& pos, uint8_t& tag, uint64_t& length) {
  if (pos > s.length || s.length - pos < 2) return 1;
  tag = s.At(pos);
  uint8_t b = s.At(pos + 1);
  uint64_t p = pos + 2;
  uint64_t n = b;
  if (b & 0x80) {
    unsigned bytes = b & 0x7F;
    // 0x80 is the indefinite form, which DER does not allow.
    if (bytes == 0 || bytes > 4 || s.length - p < bytes) return 1;
    n = 0;
    for (unsigned i = 0; i < bytes; ++i) n = n << 8 | s.At(p + i);
    p += bytes;
  }
  if (n > s.length - p) return 1;
  pos = p;
  length = n;
  return 0;
}

int ParseSubject(CertificateInfo& info, const FlowString& name) {
  return WalkName(name, info.subject_count, [&](uint32_t id, const FlowString& value) {
    if (id == kOidCommonName) info.common_name = value;
    if (id == kOidOrgName) info.org_name = value;
    if (id == kOidOrgUnit) info.org_unit = value;
    return false;
  });
}

int ParseIssuer(CertificateInfo& info, const FlowString& name) {
  return WalkName(name, info.issuer_count, [&](uint32_t id, const FlowString& value) {
    if (id != kOidCommonName) return false;
    info.issuer_common_name = value;
    return true;
  });
}

int DecodeTime(CertTime& out, const FlowString& value, bool generalized) {
  out = CertTime{};
  uint64_t pos = 0;
  if (generalized) {
    out.year = Digits(value, 0, 4) - 1900;
    pos = 4;
  } else {
    int32_t yy = Digits(value, 0, 2);
    out.year = yy < 50 ? yy + 100 : yy;
    pos = 2;
  }
  int32_t* fields[] = {&out.mon, &out.mday, &out.hour, &out.min, &out.sec};
  for (int32_t* f : fields) {
    *f = Digits(value, pos, 2);
    pos += 2;
  }
  if (out.mon != 0) out.mon -= 1;
  return 0;
}

int ParseValidity(CertificateInfo& info, const FlowString& validity) {
  uint64_t pos = 0;
  CertTime* times[] = {&info.not_before, &info.not_after};
  for (CertTime* t : times) {
    uint8_t tag = 0;
    uint64_t n = 0;
    if (ReadTlv(validity, pos, tag, n) != 0) return 1;
    bool generalized = tag == kTagGeneralizedTime;
    if (!(tag == kTagUtcTime && n >= 12) && !(generalized && n >= 14)) return 1;
    DecodeTime(*t, validity.Sub(pos, n), generalized);
    pos += n;
  }
  return 0;
}

int WalkCertificate(CertificateInfo& info, const FlowString& cert) {
  uint64_t pos = 0;
  FlowString whole, tbs, part;
  if (Expect(cert, pos, kTagSequence, whole) != 0) return 1;
  pos = 0;
  if (Expect(whole, pos, kTagSequence, tbs) != 0) return 1;

  pos = 0;
  uint64_t at = pos;
  uint8_t tag = 0;
  uint64_t n = 0;
  if (ReadTlv(tbs, at, tag, n) != 0) return 1;
  if (tag == kTagExplicitVersion) {
    FlowString explicit_version = tbs.Sub(at, n), number;
    uint64_t vp = 0;
    if (Expect(explicit_version, vp, kTagInteger, number) != 0 || number.length != 1) return 1;
    info.version = static_cast<uint8_t>(number.At(0) + 1);
    pos = at + n;
  } else {
    info.version = 1;
  }
  if (Expect(tbs, pos, kTagInteger, part) != 0) return 1;   // serialNumber
  if (Expect(tbs, pos, kTagSequence, part) != 0) return 1;  // signature
  if (Expect(tbs, pos, kTagSequence, part) != 0 || ParseIssuer(info, part) != 0) return 1;
  if (Expect(tbs, pos, kTagSequence, part) != 0 || ParseValidity(info, part) != 0) return 1;
  if (Expect(tbs, pos, kTagSequence, part) != 0 || ParseSubject(info, part) != 0) return 1;
  if (ReadTlv(tbs, pos, tag, n) != 0 || tag != kTagSequence) return 1;  // subjectPublicKeyInfo
  info.flags |= CertificateInfo::kRead;
  if (pos + n < tbs.length) info.flags |= CertificateInfo::kMoreFields;
  return 0;
}

}  // namespace tls
}  // namespace zorv

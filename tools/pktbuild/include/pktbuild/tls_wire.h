// Byte builders for TLS records, handshake messages and small DER
// certificates.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zorv {
namespace tls {
namespace test {

using Bytes = std::string;

inline Bytes U8(uint32_t v) { return Bytes(1, static_cast<char>(v)); }
inline Bytes U16(uint32_t v) { return U8(v >> 8) + U8(v); }
inline Bytes U24(uint32_t v) { return U8(v >> 16) + U16(v); }

inline Bytes RecordBytes(uint8_t type, const Bytes& body, uint16_t version = 0x0303) {
  return U8(type) + U16(version) + U16(static_cast<uint32_t>(body.size())) + body;
}
inline Bytes Message(uint8_t type, const Bytes& body) { return U8(type) + U24(static_cast<uint32_t>(body.size())) + body; }
// Handshake bytes cut into records of at most `size` body bytes.
inline Bytes InRecords(const Bytes& handshake, size_t size) {
  Bytes out;
  for (size_t at = 0; at < handshake.size(); at += size) out += RecordBytes(22, handshake.substr(at, size));
  return out;
}
inline Bytes Extension(uint16_t type, const Bytes& data) { return U16(type) + U16(static_cast<uint32_t>(data.size())) + data; }

inline Bytes SniExtension(const std::vector<std::pair<uint8_t, Bytes>>& names) {
  Bytes list;
  for (const auto& [type, name] : names) list += U8(type) + U16(static_cast<uint32_t>(name.size())) + name;
  return Extension(0, U16(static_cast<uint32_t>(list.size())) + list);
}
inline Bytes AlpnExtension(const std::vector<Bytes>& protocols) {
  Bytes list;
  for (const Bytes& p : protocols) list += U8(static_cast<uint32_t>(p.size())) + p;
  return Extension(16, U16(static_cast<uint32_t>(list.size())) + list);
}

inline Bytes Random(char seed) {
  Bytes r;
  for (int i = 0; i < 32; ++i) r += static_cast<char>(seed + i);
  return r;
}

// A TLS 1.2 ClientHello body as browsers send it.
inline Bytes ClientHelloBody(const Bytes& extensions, const Bytes& session_id = Random('a')) {
  Bytes suites = U16(0xC02B) + U16(0xC02F) + U16(0xCCA9) + U16(0xC013) + U16(0x009C) + U16(0x002F);
  Bytes body = U16(0x0303) + Random('A') + U8(static_cast<uint32_t>(session_id.size())) + session_id;
  body += U16(static_cast<uint32_t>(suites.size())) + suites + U8(1) + U8(0);
  if (!extensions.empty()) body += U16(static_cast<uint32_t>(extensions.size())) + extensions;
  return body;
}
inline Bytes TypicalClientExtensions() {
  return SniExtension({{0, "www.example.com"}}) + Extension(23, "") + Extension(65281, U8(0)) +
         Extension(10, U16(4) + U16(29) + U16(23)) + Extension(11, U8(1) + U8(0)) + Extension(35, "") +
         AlpnExtension({"h2", "http/1.1"}) + Extension(13, U16(4) + U16(0x0403) + U16(0x0804));
}

inline Bytes ServerHelloBody(const Bytes& extensions, const Bytes& session_id = Random('s'), uint16_t suite = 0xC02F,
                             uint8_t compression = 0) {
  Bytes body = U16(0x0303) + Random('R') + U8(static_cast<uint32_t>(session_id.size())) + session_id + U16(suite) +
               U8(compression);
  if (!extensions.empty()) body += U16(static_cast<uint32_t>(extensions.size())) + extensions;
  return body;
}

inline Bytes CertificateBody(const std::vector<Bytes>& certs) {
  Bytes list;
  for (const Bytes& c : certs) list += U24(static_cast<uint32_t>(c.size())) + c;
  return U24(static_cast<uint32_t>(list.size())) + list;
}

// ---- DER ----

inline Bytes Der(uint8_t tag, const Bytes& content) {
  size_t n = content.size();
  Bytes len = n < 0x80 ? U8(static_cast<uint32_t>(n)) : n < 0x100 ? U8(0x81) + U8(static_cast<uint32_t>(n)) : U8(0x82) + U16(static_cast<uint32_t>(n));
  return U8(tag) + len + content;
}
inline const Bytes kOidCn = "\x55\x04\x03";
inline const Bytes kOidOrg = "\x55\x04\x0A";
inline const Bytes kOidUnit = "\x55\x04\x0B";
inline const Bytes kOidCountry = "\x55\x04\x06";
inline const Bytes kOidEmail = "\x2A\x86\x48\x86\xF7\x0D\x01\x09\x01";

inline Bytes Attribute(const Bytes& oid, const Bytes& value) { return Der(0x30, Der(0x06, oid) + Der(0x0C, value)); }
inline Bytes Rdn(const Bytes& attributes) { return Der(0x31, attributes); }
// A Name with one attribute per RDN.
inline Bytes Name(const std::vector<std::pair<Bytes, Bytes>>& attributes) {
  Bytes rdns;
  for (const auto& [oid, value] : attributes) rdns += Rdn(Attribute(oid, value));
  return Der(0x30, rdns);
}
inline Bytes Validity(const Bytes& not_before = "240101000000Z", const Bytes& not_after = "341231235959Z") {
  return Der(0x30, Der(0x17, not_before) + Der(0x17, not_after));
}

struct CertFields {
  int version = 3;  // 0: no [0] element (version 1)
  Bytes issuer = Name({{kOidCountry, "US"}, {kOidOrg, "Test CA Inc"}, {kOidCn, "Test CA"}});
  Bytes validity = Validity();
  Bytes subject = Name({{kOidCountry, "US"}, {kOidOrg, "Example Org"}, {kOidUnit, "Web"}, {kOidCn, "www.example.com"}});
  Bytes extensions = Der(0xA3, Der(0x30, Der(0x30, Der(0x06, "\x55\x1D\x11") + Der(0x04, Der(0x30, Der(0x82, "www.example.com"))))));
};

inline Bytes Certificate(const CertFields& fields = CertFields()) {
  Bytes algorithm = Der(0x30, Der(0x06, "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0B") + Der(0x05, ""));
  Bytes spki = Der(0x30, Der(0x30, Der(0x06, "\x2A\x86\x48\xCE\x3D\x02\x01")) + Der(0x03, Bytes("\x00\x04", 2) + Random('k')));
  Bytes tbs;
  if (fields.version != 0) tbs += Der(0xA0, Der(0x02, U8(static_cast<uint32_t>(fields.version - 1))));
  tbs += Der(0x02, "\x01\x23\x45") + algorithm + fields.issuer + fields.validity + fields.subject + spki + fields.extensions;
  return Der(0x30, Der(0x30, tbs) + algorithm + Der(0x03, Bytes(1, '\0') + Random('z')));
}

}  // namespace test
}  // namespace tls
}  // namespace zorv

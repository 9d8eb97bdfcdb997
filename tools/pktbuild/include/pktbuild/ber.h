// BER/DER elements as byte strings, for the captures and tests of the
// ASN.1 protocols (Kerberos, LDAP): tag, definite length (short form below
// 128, else the long form with as few octets as needed), content.
#pragma once

#include <cstdint>
#include <string>

namespace pktbuild {

inline std::string Ber(uint8_t tag, const std::string& content) {
  std::string out(1, static_cast<char>(tag));
  const size_t n = content.size();
  if (n < 128) {
    out += static_cast<char>(n);
  } else {
    std::string octets;
    for (size_t v = n; v; v >>= 8) octets.insert(octets.begin(), static_cast<char>(v & 0xFF));
    out += static_cast<char>(0x80 | octets.size());
    out += octets;
  }
  return out + content;
}

// A one-byte INTEGER or ENUMERATED, an OCTET STRING.
inline std::string BerSmall(uint8_t tag, uint8_t value) { return Ber(tag, std::string(1, static_cast<char>(value))); }
inline std::string BerText(const std::string& text) { return Ber(0x04, text); }

}  // namespace pktbuild

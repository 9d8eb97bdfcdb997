// LDAP messages (RFC 4511) for the tests and the crafted captures.
#pragma once

#include <cstdint>
#include <string>

#include "pktbuild/ber.h"

namespace ldapwire {

using pktbuild::Ber;
using pktbuild::BerSmall;
using pktbuild::BerText;

// LDAPMessage { messageID, protocolOp }.
inline std::string Message(uint8_t id, const std::string& op) { return Ber(0x30, BerSmall(0x02, id) + op); }

inline std::string BindRequest(const std::string& dn = "cn=admin,dc=example,dc=org") {
  return Ber(0x60, BerSmall(0x02, 3) + BerText(dn) + Ber(0x80, "secret"));
}
inline std::string LdapResult(uint8_t tag, uint8_t code = 0) {
  return Ber(tag, BerSmall(0x0A, code) + BerText("") + BerText(""));
}
// A search; `scope_tag` 0x0A (ENUMERATED) as the protocol says.
inline std::string SearchRequest(const std::string& base = "dc=example,dc=org", uint8_t scope_tag = 0x0A) {
  return Ber(0x63, BerText(base) + BerSmall(scope_tag, 2) + BerSmall(0x0A, 0) + BerSmall(0x02, 0) +
                       BerSmall(0x02, 0) + Ber(0x01, std::string(1, '\0')) +
                       Ber(0x87, "objectClass") + Ber(0x30, BerText("cn")));
}
inline std::string SearchEntry(const std::string& dn) {
  return Ber(0x64, BerText(dn) + Ber(0x30, Ber(0x30, BerText("cn") + Ber(0x31, BerText("admin")))) +
                       Ber(0x30, ""));
}

}  // namespace ldapwire

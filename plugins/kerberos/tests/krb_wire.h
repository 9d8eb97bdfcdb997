// Kerberos 5 messages (RFC 4120) for the tests and the crafted captures.
#pragma once

#include <cstdint>
#include <string>

#include "pktbuild/ber.h"

namespace krbwire {

using pktbuild::Ber;
using pktbuild::BerSmall;

inline std::string Realm() { return Ber(0x1B, "EXAMPLE.ORG"); }
inline std::string Principal(const std::string& a, const std::string& b = "") {
  std::string names = Ber(0x1B, a);
  if (!b.empty()) names += Ber(0x1B, b);
  return Ber(0x30, Ber(0xA0, BerSmall(0x02, 1)) + Ber(0xA1, Ber(0x30, names)));
}

// A KDC-REQ: [APPLICATION type] { SEQUENCE { [1] pvno, [2] msg-type,
// [4] req-body } }, with `msg_type` in the body and `pvno`.
inline std::string KdcRequest(uint8_t application = 10, uint8_t msg_type = 10, uint8_t pvno = 5) {
  const std::string body = Ber(0x30, Ber(0xA0, Ber(0x03, std::string("\x00\x40\x81\x00\x10", 5))) +
                                         Ber(0xA1, Principal("alice")) + Ber(0xA2, Realm()) +
                                         Ber(0xA3, Principal("krbtgt", "EXAMPLE.ORG")) +
                                         Ber(0xA5, Ber(0x18, "20370913024805Z")) + Ber(0xA7, BerSmall(0x02, 42)) +
                                         Ber(0xA8, Ber(0x30, BerSmall(0x02, 18) + BerSmall(0x02, 17))));
  return Ber(static_cast<uint8_t>(0x60 | application),
             Ber(0x30, Ber(0xA1, BerSmall(0x02, pvno)) + Ber(0xA2, BerSmall(0x02, msg_type)) + Ber(0xA4, body)));
}

// A KRB-ERROR: [APPLICATION 30] { SEQUENCE { [0] pvno, [1] msg-type 30, ... } }.
inline std::string KrbError() {
  return Ber(0x7E, Ber(0x30, Ber(0xA0, BerSmall(0x02, 5)) + Ber(0xA1, BerSmall(0x02, 30)) +
                                 Ber(0xA4, Ber(0x18, "20261217001500Z")) + Ber(0xA5, BerSmall(0x02, 0)) +
                                 Ber(0xA6, BerSmall(0x02, 25)) + Ber(0xA9, Realm()) +
                                 Ber(0xAA, Principal("krbtgt", "EXAMPLE.ORG"))));
}

// Over TCP: the four-byte record mark before the message.
inline std::string Framed(const std::string& message) {
  const uint32_t n = static_cast<uint32_t>(message.size());
  return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + message;
}

}  // namespace krbwire

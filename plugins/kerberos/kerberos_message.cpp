// The shape of a Kerberos 5 message (RFC 4120): [APPLICATION n] holding a
// SEQUENCE whose first two elements are pvno 5 and msg-type n, each a
// context tag around a one-byte INTEGER (A0 03 02 01 05, A1 03 02 01 n).
#include "kerberos_inspector.h"
#include "zorv/flow_buffer.h"

namespace zorv::kerberos {

namespace {

// AS-REQ, AS-REP, TGS-REQ, TGS-REP, AP-REQ, AP-REP, KRB-SAFE, KRB-PRIV,
// KRB-CRED, KRB-ERROR.
constexpr uint8_t kMessageTypes[] = {10, 11, 12, 13, 14, 15, 20, 21, 22, 30, 0};
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kPvno = 5;
constexpr uint64_t kPvnoAt = 4;
constexpr uint64_t kMsgTypeAt = 9;

bool IsMessageType(uint8_t type) {
  for (const uint8_t* t = kMessageTypes; *t; ++t)
    if (*t == type) return true;
  return false;
}

}  // namespace

bool IsMessage(const FlowBuffer& b, uint64_t begin, uint64_t size, uint64_t start) {
  auto at = [&](uint64_t offset) -> uint8_t { return offset < size ? b.At(begin + offset) : 0; };
  // Down through the headers to the first element inside the SEQUENCE.
  uint64_t p = start;
  uint64_t q = 0;
  for (;;) {
    if (p + 1 >= size) return false;
    const uint8_t length = at(p + 1);
    q = (length & 0xF0) == 0x80 ? p + 2 + (length & 0x7F) : p + 2;
    if (q >= size) return false;
    if (at(q) != kSequence) break;
    p = q;
  }
  if (q + kMsgTypeAt >= size || at(q + kPvnoAt) != kPvno) return false;
  const uint8_t tag_number = at(start) & 0x1F;
  return IsMessageType(tag_number) && at(q + kMsgTypeAt) == tag_number;
}

}  // namespace zorv::kerberos

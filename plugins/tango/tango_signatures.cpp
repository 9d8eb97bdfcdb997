// The payload tests of UDP datagrams and of the first bytes of a TCP
// port-443 connection.
#include "tango_inspector.h"

namespace zorv {

namespace {

constexpr char kTag[] = "TANGO2222";
constexpr uint64_t kTagOffset = 7;
constexpr uint64_t kTagLength = sizeof kTag - 1;
constexpr uint64_t kTokenLength = 15;
constexpr uint64_t kTcpKept = 20;

// "uid=" + 32 characters + "&actid=" ...
bool IsUidRegistration(const PacketView& p) { return p.size >= 43 && p.Equals(0, "uid=", 4) && p.Equals(36, "&actid=", 7); }

// "actid=" ... "&ver=" within the first 40 bytes.
bool IsActidRegistration(const PacketView& p) {
  if (p.size < 11 || !p.Equals(0, "actid=", 6)) return false;
  const uint64_t window_end = p.start + (p.size < 40 ? p.size : 40);
  return p.data->Find(p.start + 6, "&ver=", 5, window_end) < window_end;
}

bool HasTag(const PacketView& p) { return p.size >= 16 && p.Equals(kTagOffset, kTag, kTagLength); }

// The answer repeats the 15 bytes kept from the other direction.
bool EchoesToken(const PacketView& p, const FlowBuffer& other) {
  uint8_t token[kTokenLength];
  if (other.Size() != kTokenLength || !p.data->Copy(token, p.start, kTokenLength)) return false;
  return other.Compare(other.Begin(), token, kTokenLength) == 0;
}

}  // namespace

TangoVerdict JudgeTangoUdp(const PacketView& p, const FlowBuffer& other) {
  if (!p.data) return TangoVerdict::Refuse;
  if (IsUidRegistration(p) || IsActidRegistration(p) || HasTag(p)) return TangoVerdict::Tango;
  if (p.size != kTokenLength) return TangoVerdict::Refuse;
  if (p.direction == 0) {
    // Only the direction's first datagram is kept: once a second one is
    // appended the answer can no longer match, and keeping more would
    // buffer every such datagram of the flow.
    return p.mine <= 1 ? TangoVerdict::Keep : TangoVerdict::Refuse;
  }
  return EchoesToken(p, other) ? TangoVerdict::Tango : TangoVerdict::Refuse;
}

TangoVerdict JudgeTangoTcp(const FlowBuffer& data, uint64_t begin, uint64_t kept, uint64_t packets) {
  if (kept < kTcpKept) {
    // Every segment brings at least one byte: a direction that has sent
    // more segments than that without 20 contiguous bytes has a gap, and
    // waiting for it would keep the bytes for ever.
    return packets <= kTcpKept ? TangoVerdict::Keep : TangoVerdict::Refuse;
  }
  return data.Compare(begin + kTagOffset, kTag, kTagLength) == 0 ? TangoVerdict::Tango : TangoVerdict::Refuse;
}

}  // namespace zorv

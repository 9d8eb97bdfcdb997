#include "openvpn_packet.h"

#include "zorv/flow_buffer.h"

namespace zorv::openvpn {
namespace {

constexpr uint64_t kMinPacket = 10;  // opcode, session id, acknowledgement count
constexpr uint64_t kAckCountShort = 1 + kSessionIdSize;
constexpr uint64_t kAckCountLong = kAckCountShort + kAuthBlockSize;
constexpr uint64_t kAckIdSize = 4;
constexpr uint64_t kMessageIdSize = 4;

}  // namespace

bool ParseOpenvpnPacket(const FlowBuffer& b, uint64_t start, uint64_t length, bool long_form, Packet& out) {
  out = Packet();
  if (length < kMinPacket) return false;
  const uint8_t op = b.At(start) >> 3;
  if (op < kHardResetClientV1 || op > kHardResetServerV2) return false;
  out.opcode = op;
  uint64_t p = long_form && length > kAckCountLong ? kAckCountLong : kAckCountShort;
  const uint64_t acks = b.At(start + p);
  ++p;
  if (acks > 0) {
    const uint64_t remote = p + kAckIdSize * acks;
    p = remote + kSessionIdSize;
    if (length < p) return false;
    out.remote_session = start + remote;
    out.has_remote_session = true;
  }
  if (op == kAck) return length >= p;
  p += kMessageIdSize;
  if (op != kControl) return length >= p;
  if (p >= length) return false;
  out.payload = start + p;
  out.payload_length = length - p;
  return true;
}

}  // namespace zorv::openvpn

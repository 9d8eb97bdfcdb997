#include "azureus.h"

#include "zorv/flow_buffer.h"
#include "zorv/murb_c.h"

namespace zorv::azureus {
namespace {

constexpr uint64_t kVersionOffset = 16;
constexpr uint64_t kRequestActionOffset = 8;
constexpr uint64_t kRequestTransactionOffset = 12;
constexpr uint64_t kReplyTransactionOffset = 4;
constexpr uint64_t kConnectionIdSize = 8;
constexpr uint64_t kMinRequest = 36;
constexpr uint64_t kMinReply = 21;
constexpr uint32_t kMaxTransactionStep = 2048;

bool HighBit(const View& v) { return (v.buffer->At(v.start) & 0x80) != 0; }
uint8_t Version(const View& v) { return v.buffer->At(v.start + kVersionOffset); }
uint32_t Word(const View& v, uint64_t at) { return v.buffer->GetUInt32(v.start + at); }

// The packet being delivered.
View Current(const FlowBuffer& b) {
  return View{&b, b.LastDeliveredOffset(), b.End() - b.LastDeliveredOffset()};
}

}  // namespace

bool IsPingRequest(const View& v) {
  if (v.size <= kVersionOffset || !HighBit(v)) return false;
  const uint8_t version = Version(v);
  uint64_t least = version < 9 ? 36 : 41;
  if (version >= 14) ++least;
  if (version >= 51) ++least;
  return v.size >= least && Word(v, kRequestActionOffset) == kPingRequest;
}

bool InstanceId(const View& v, uint32_t& id) {
  const uint8_t version = Version(v);
  const uint64_t h = version <= 9 ? 17 : version <= 14 ? 22 : 23;
  if (h >= v.size) return false;
  const uint64_t length = v.buffer->At(v.start + h);
  if (length > 16 || h + 1 + length + 12 > v.size) return false;
  id = Word(v, h + 1 + length + 2);
  return true;
}

bool IsFirstPingRequest(const FlowBuffer& b) {
  return b.Begin() == 0 && b.PacketCount() == 1 && IsPingRequest(Current(b));
}

bool IsRequestPair(const FlowBuffer& b) {
  if (b.Begin() != 0 || b.PacketCount() != 2) return false;
  const View now = Current(b);
  const View first{&b, 0, b.LastDeliveredOffset()};
  if (now.size < kMinRequest || !HighBit(now)) return false;
  const uint32_t action = Word(now, kRequestActionOffset);
  if (action != kStoreRequest && action != kFindNodeRequest && action != kFindValueRequest &&
      action != kKeyBlockRequest)
    return false;
  uint32_t first_id = 0, now_id = 0;
  if (!IsPingRequest(first) || !InstanceId(first, first_id) || !InstanceId(now, now_id) || first_id != now_id)
    return false;
  const uint32_t t1 = Word(first, kRequestTransactionOffset);
  const uint32_t t2 = Word(now, kRequestTransactionOffset);
  return t1 < t2 && t2 - t1 <= kMaxTransactionStep;
}

bool IsPingReply(const FlowBuffer& b, const FlowBuffer& client) {
  const View reply = Current(b);
  if (reply.size < kMinReply || HighBit(reply) || Word(reply, 0) != kPingReply) return false;
  if (client.Begin() != 0 || client.PacketCount() != 1) return false;
  const View ping = Current(client);
  if (!IsPingRequest(ping)) return false;
  if (Word(reply, kReplyTransactionOffset) != client.GetUInt32(kRequestTransactionOffset)) return false;
  uint8_t ours[kConnectionIdSize], theirs[kConnectionIdSize];
  return b.Copy(ours, reply.start + 8, kConnectionIdSize) && client.Copy(theirs, 0, kConnectionIdSize) &&
         murb_memcmp(ours, theirs, kConnectionIdSize) == 0;
}

}  // namespace zorv::azureus

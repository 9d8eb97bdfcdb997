// The first message of a session on TCP 110: "e_key=value;" pairs, the
// mobile service's marked by its mechanism pair.
#include "ebuddy_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {
namespace {
constexpr char kPairStart[] = "e_";
constexpr char kMobileMechanism[] = "e_mechanism=X-EBUDDY-PLATFORM;";
}  // namespace

uint32_t EbuddyInspector::CountPairs(const FlowBuffer& b, uint64_t offset, uint64_t limit) {
  uint32_t pairs = 0;
  for (uint64_t at = offset; at + 1 < limit; ++at) {
    if (b.Compare(at, kPairStart, sizeof kPairStart - 1) != 0) continue;
    const uint64_t equals = b.Find(at + 2, '=', limit);
    if (equals >= limit) continue;
    at = equals;
    if (b.Find(equals + 1, ';', limit) < limit) ++pairs;
  }
  return pairs;
}

uint32_t EbuddyInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.Begin();
  if (b.End() < kMinimumStream) {
    // Too little of the stream yet: keep it for the next packet.
    return b.Sync() ? kMoreData : kNoMatch;
  }
  if (conn->GetDirection() != 0) return kNoMatch;
  const uint64_t limit = b.End() - start > kPairWindow ? start + kPairWindow : b.End();
  const uint32_t pairs = CountPairs(b, start, limit);
  if (pairs >= kPairsNeeded) {
    const bool mobile = b.Find(start, kMobileMechanism, sizeof kMobileMechanism - 1) < b.End();
    PushProtocolAlways(conn, mobile ? xms_id() : ebuddy_id());
    return kDone;
  }
  if (pairs == 0 || b.PacketCount() > kMaxWaitPackets) return kNoMatch;
  return b.Sync() ? kMoreData : kNoMatch;
}

}  // namespace zorv

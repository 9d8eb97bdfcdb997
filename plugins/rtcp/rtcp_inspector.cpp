#include "rtcp_inspector.h"

#include "rtcp_compound.h"
#include "zorv/app_pusher.h"
#include "zorv/app_stack.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/hosted_rule_store.h"
#include "zorv/sync_events.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

constexpr uint16_t kRelayFirstPort = 19302;
constexpr uint16_t kRelayLastPort = 19309;

bool IsRelayPort(uint16_t port) { return port >= kRelayFirstPort && port <= kRelayLastPort; }

}  // namespace

uint32_t RtcpInspector::Inspect(ParentDpi*, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  CompoundKind kind = CompoundKind::kNone;
  // RTCP goes to the odd port above its RTP port.
  if (tuple.dport % 2 != 0) {
    const uint8_t threshold =
        IsRelayPort(tuple.sport) || IsRelayPort(tuple.dport) ? kSrtcpEntropyRelayPorts : kSrtcpEntropy;
    kind = WalkCompound(b, b.read_position, b.End(), threshold);
  }
  if (kind == CompoundKind::kNone) return kNoMatch;
  PushProtocolAlways(conn, protocol_id(kind == CompoundKind::kSrtcp ? kSrtcp : kRtcp));
  HandoffToStore(this, store_.get(), packet, tuple, conn);
  return kDone;
}

}  // namespace zorv

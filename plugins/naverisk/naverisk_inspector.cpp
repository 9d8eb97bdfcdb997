#include "naverisk_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

using N = NaveriskInspector;
constexpr auto kPush = ServiceCallOf<N, &N::PushProtocolId>;
constexpr char kAgent[] = "AGENT";
constexpr uint64_t kAgentLength = sizeof kAgent - 1;
constexpr uint64_t kAgentOffset = 8;
constexpr uint64_t kLengthSize = 4;
constexpr uint64_t kKindOffset = 4;
constexpr uint64_t kMarkOffset = 8;

// The little-endian word at `offset`; 0 when it is not buffered.
uint32_t WordAt(const FlowBuffer& b, uint64_t offset) {
  uint8_t w[4];
  if (!b.Copy(w, offset, sizeof w)) return 0;
  return uint32_t{w[0]} | uint32_t{w[1]} << 8 | uint32_t{w[2]} << 16 | uint32_t{w[3]} << 24;
}

}  // namespace

const ServiceRule<NaveriskInspector> NaveriskInspector::kServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", "naverisk.com", kPush},
    {StoreTls, "Host", "*.naverisk.com", kPush},
    ServiceRuleEnd<NaveriskInspector>(),
};

uint32_t NaveriskInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                    lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || (conn->GetDirection() & 1) != 0) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t n = b.Size();
  if (n < kMinSession) return b.Sync() ? kMoreData : kNoMatch;
  const uint64_t begin = b.Begin();
  const uint64_t length = WordAt(b, begin);
  if (n != length + kLengthSize || length % kSessionLengthUnit != 0 || WordAt(b, begin + kKindOffset) > kMaxKind ||
      WordAt(b, begin + kMarkOffset) != kSessionMark)
    return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

uint32_t NaveriskInspector::InspectAgent(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || (conn->GetDirection() & 1) != 0) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t n = b.Size();
  if (n < kMinAgent) return b.Sync() ? kMoreData : kNoMatch;
  const uint64_t begin = b.Begin();
  if (n != WordAt(b, begin) + kLengthSize || WordAt(b, begin + kKindOffset) > kMaxKind ||
      b.Compare(begin + kAgentOffset, kAgent, kAgentLength) != 0)
    return kNoMatch;
  const uint64_t brace = b.Find(begin + kBraceFrom, '{', begin + kBraceFrom + kBraceWindow);
  if (brace >= b.End() || b.End() - brace <= kBracedIdLast || b.At(brace + kBracedIdLast) != '}') return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

}  // namespace zorv

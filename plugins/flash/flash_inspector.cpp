#include "flash_inspector.h"

#include "zorv/conn.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint64_t kSwfLength = 3;
constexpr uint64_t kFlvLength = 9;
constexpr char kPolicyRequest[] = "<policy-file-request/>";
constexpr uint64_t kPolicyLength = sizeof(kPolicyRequest) - 1;
constexpr Priority kHintPriority = kPrioritySites;
constexpr uint64_t kMaxUndecidedPackets = 3;

bool IsFlv(const FlowBuffer& b, uint64_t s) {
  static constexpr uint8_t kMagic[] = {'F', 'L', 'V', 0x01};
  static constexpr uint8_t kHeaderSize[] = {0x00, 0x00, 0x00, 0x09};
  return b.Compare(s, kMagic, sizeof(kMagic)) == 0 && b.Compare(s + 5, kHeaderSize, sizeof(kHeaderSize)) == 0;
}

bool Matches(const FlowBuffer& b, const Tuple& tuple) {
  const uint64_t s = b.LastDeliveredOffset();
  const uint64_t n = b.Available();
  if (n >= kSwfLength && (b.Compare(s, "CWS", kSwfLength) == 0 || b.Compare(s, "FWS", kSwfLength) == 0)) return true;
  if (n >= kFlvLength && IsFlv(b, s)) return true;
  const bool policy_port = tuple.sport == FlashInspector::kPolicyPort || tuple.dport == FlashInspector::kPolicyPort;
  return n >= kPolicyLength && policy_port && b.Compare(s, kPolicyRequest, kPolicyLength) == 0;
}

using F = FlashInspector;
// A request that shows a Flash player or asks for Flash content names the
// connection at its response; a Flash server or Flash content at once.
constexpr auto kHint = ServiceCall<&F::OnClientHint>;
constexpr auto kPush = ServiceCallOf<F, &F::AppendProtocolId>;

}  // namespace

const ServiceRule<FlashInspector> FlashInspector::kServiceRules[] = {
    {StoreHttp, "User-Agent", "Shockwave Flash*", kHint, kHintPriority},
    {StoreHttp, "x-flash-version", "*", kHint, kHintPriority},
    {StoreHttp, "GET", "*.swf", kHint, kHintPriority},
    {StoreHttp, "GET", "*.flv", kHint, kHintPriority},
    {StoreHttp, "Server", "FlashCom*", kPush, kHintPriority},
    {StoreHttp, "Content-Type", "application/x-shockwave-flash*", kPush, kHintPriority},
    {StoreHttp, "Content-Type", "application/x-fcs*", kPush, kHintPriority},
    {StoreHttp, "Content-Type", "video/x-flv*", kPush, kHintPriority},
    {StoreThird, "Script", "*.swf", kPush, kHintPriority},
    ServiceRuleEnd<FlashInspector>(),
};

uint32_t FlashInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return CheckPayload(parent, packet, tuple, conn);
}

uint32_t FlashInspector::CheckPayload(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (Matches(conn->DirectionBuffer(), tuple)) {
    PushProtocolAlways(conn, protocol_id(kFlash));
    return kDone;
  }
  const uint64_t seen = conn->buffers[0].DeliveredCount() + conn->buffers[1].DeliveredCount();
  return seen > kMaxUndecidedPackets ? kNoMatch : kMoreData;
}

uint32_t FlashInspector::OnClientHint(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web) return kNoMatch;  // only a web parser can say which message this is
  if (web->IsResponse(conn->GetDirection()) == 1) {
    PushProtocolAlways(conn, protocol_id(kFlash));
    return kDone;
  }
  return kMoreData;
}

}  // namespace zorv

#include "netware_inspector.h"

#include "zorv/conn.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"

namespace zorv {

namespace {

constexpr char kRequestSignature[] = "DmdT";
constexpr char kReplySignature[] = "tNcP";
constexpr uint64_t kSignatureLength = 4;

}  // namespace

void NetwareInspector::OnBind() {
  if (!PublishedIpPortRules())
    ZORV_LOG_WARNING(ZORV_PLACE("NetwareInspector::Initialize"), "Unable to get IP rulestore");
}

uint32_t NetwareInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint8_t d = conn->GetDirection() & 1;
  const FlowBuffer& b = conn->buffers[d];
  if (d == 0 && parent && b.Compare(b.Begin(), kRequestSignature, kSignatureLength) == 0) {
    parent->RegisterCallback(conn, d ^ 1, static_cast<Inspector*>(this), Inspector::Data);
    return kKeep;
  }
  if (d == 1 && b.Compare(b.Begin(), kReplySignature, kSignatureLength) == 0) {
    conn->app_stack.PushUnlessTop(protocol_id());
    return kDone;
  }
  conn->app_stack.ResetCurrent(protocol_id());
  return kNoMatch;
}

}  // namespace zorv

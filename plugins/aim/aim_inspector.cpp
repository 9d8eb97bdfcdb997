#include "aim_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "framework/log.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

const char kSourceAim[] = "src=aim";

}  // namespace

void AimInspector::OnBind() {
  if (!PublishedIpPortRules()) ZORV_LOG_WARNING(ZORV_PLACE("AimInspector::Initialize"), "Unable to get IP rulestore");
  const ServiceRuleStores stores = FetchServiceRuleStores();
  if (!stores.http) ZORV_LOG_WARNING(ZORV_PLACE("AimInspector::Initialize"), "Unable to get HTTP rulestore");
  if (!stores.tls) ZORV_LOG_WARNING(ZORV_PLACE("AimInspector::Initialize"), "Unable to get TLS rulestore");
}

uint32_t AimInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t at = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  if (!IsOscarFraming(b, at)) {
    conn->app_stack.ResetCurrent(protocol_id(kAim));
    return kNoMatch;
  }
  conn->app_stack.Push(protocol_id(kOscar), true);
  conn->app_stack.Push(protocol_id(kAim), true);
  return kDone;
}

uint32_t AimInspector::PushAim(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.Push(protocol_id(kAim), true);
  return kDone;
}

uint32_t AimInspector::InspectReferer(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString referer;
  if (!web || !web->GetHeader("Referer", referer)) return kNoMatch;
  if (referer.Find(0, kSourceAim, sizeof kSourceAim - 1) >= referer.length) return kNoMatch;
  return PushAim(parent, packet, tuple, conn);
}

}  // namespace zorv

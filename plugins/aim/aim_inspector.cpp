#include "aim_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

const char kSourceAim[] = "src=aim";

using A = AimInspector;

// The messenger domain aim.com (its sites and its web host's referers) and
// two service hosts of the portal domain aol.com; portal pages count when
// the referer says they were opened from the messenger.
const ServiceRule<A> kAimRules[] = {
    {StoreHttp, "Host", "*.aim.com", ServiceCall<&A::PushAim>},
    {StoreHttp, "Referer", "http://www.aim.com/*", ServiceCall<&A::PushAim>},
    {StoreHttp, "Referer", "http://www.aol.com/*", ServiceCall<&A::InspectReferer>},
    {StoreHttp | StoreTls, "Host", "api.screenname.aol.com", ServiceCall<&A::PushAim>},
    {StoreHttp | StoreTls, "Host", "login.oscar.aol.com", ServiceCall<&A::PushAim>},
    ServiceRuleEnd<A>(),
};

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }

}  // namespace

bool InitAimPlugin() {
  RegisterProtocol("AOL_IM");
  RegisterProtocol("OSCAR");
  return true;
}

void AimInspector::Initialize() {
  aim_id_ = GetProtocolId("AOL_IM");
  oscar_id_ = GetProtocolId("OSCAR");
  if (IpPortRuleStore* ports = PortRules())
    AddPortRule(ports, kTransportTcp, InspectorCallback(static_cast<Inspector*>(this)), 0);
  else
    ZORV_LOG_WARNING(ZORV_PLACE("AimInspector::Initialize"), "Unable to get IP rulestore");
  stores_ = FetchServiceRuleStores();
  if (!stores_.http) ZORV_LOG_WARNING(ZORV_PLACE("AimInspector::Initialize"), "Unable to get HTTP rulestore");
  if (!stores_.tls) ZORV_LOG_WARNING(ZORV_PLACE("AimInspector::Initialize"), "Unable to get TLS rulestore");
  AddServiceRules(this, kAimRules, stores_);
}

void AimInspector::ExitThread() {
  if (IpPortRuleStore* ports = PortRules())
    RemovePortRule(ports, kTransportTcp, InspectorCallback(static_cast<Inspector*>(this)), 0);
  RemoveServiceRules(this, kAimRules, StillPublished(stores_));
  stores_ = {};
}

uint32_t AimInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t at = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  if (!IsOscarFraming(b, at)) {
    conn->app_stack.ResetCurrent(aim_id_);
    return kNoMatch;
  }
  conn->app_stack.Push(oscar_id_, true);
  conn->app_stack.Push(aim_id_, true);
  return kDone;
}

uint32_t AimInspector::PushAim(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.Push(aim_id_, true);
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

#include "dyngate_inspector.h"

#include "framework/module_ids.h"
#include "framework/web/web_dpi.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"

namespace zorv {

namespace {

using D = DyngateInspector;
constexpr auto kInspect = ServiceCall<&D::Inspect>;
constexpr char kClient[] = "client=DynGate";
constexpr uint64_t kClientLength = sizeof kClient - 1;

}  // namespace

const ServiceRule<DyngateInspector> DyngateInspector::kServiceRules[] = {
    {StoreHttp, "GET", "/din.aspx*", kInspect},
    {StoreHttp, "POST", "/dout.aspx*", kInspect},
    ServiceRuleEnd<DyngateInspector>(),
};

uint32_t DyngateInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString uri;
  if (!conn || !web || !web->GetUri(uri)) return kNoMatch;
  if (uri.Find(kSkippedUriBytes, kClient, kClientLength) >= uri.length) return kNoMatch;
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

}  // namespace zorv

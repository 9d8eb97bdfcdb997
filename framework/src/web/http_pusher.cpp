#include "framework/web/http_pusher.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "zorv/inspector_chain.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"
#include "framework/web/web_dpi.h"

namespace zorv {
namespace {

constexpr char kHttpScheme[] = "http://";
constexpr uint64_t kHttpSchemeLength = sizeof kHttpScheme - 1;

}  // namespace

HttpPusher::HttpPusher(int32_t site_protocol) : site_protocol_(site_protocol), http_protocol_(GetProtocolId("HTTP")) {}

InspectorCallback HttpPusher::RefererCallback(HttpPusher* pusher) {
  return InspectorCallback::Bind<&HttpPusher::DispatchByReferer>(pusher);
}

bool HttpPusher::PushSite(lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return true;
  if (conn->app_stack.Top() == site_protocol_) return true;
  conn->app_stack.Push(site_protocol_, true);
  return false;
}

uint32_t HttpPusher::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushSite(conn);
  return kDone;
}

uint32_t HttpPusher::DispatchByReferer(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                       lyx::intrusive_ptr<Conn>& conn) {
  if (PushSite(conn)) return kDone;
  if (parent && http_protocol_ != 0 && parent->GetProtocolId() == http_protocol_)
    HandOffToReferer(parent, packet, tuple, conn);
  return kDone;
}

void HttpPusher::HandOffToReferer(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                  lyx::intrusive_ptr<Conn>& conn) {
  auto* web = static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent));
  FlowString referer;
  if (!web || !web->GetHeader("Referer", referer) || referer.length <= kHttpSchemeLength ||
      referer.Compare(0, kHttpScheme, kHttpSchemeLength) != 0)
    return;
  auto* store = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (!store) return;
  uint64_t begin = 0, end = 0;
  if (!RefererHostRange(referer.length, [&referer](uint64_t i) { return referer.At(i); }, begin, end)) return;
  RuleHandoffScope scope;
  if (scope.nested()) return;
  InspectorChain chain;
  store->SetupRule("Host", referer.Sub(begin, end - begin), chain);
  KeyValueRuleStore::FilterChainByPriority(kPriorityCustom, kPriorityCustom + 1, chain);
  ParentDpi::WalkChain(parent, chain, packet, tuple, conn);
}

}  // namespace zorv

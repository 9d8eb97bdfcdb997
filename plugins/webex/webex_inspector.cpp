#include "webex_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/tls/tls_parent.h"
#include "framework/module_ids.h"

namespace zorv::webex {

namespace {


InspectorCallback MediaCallback(WebexInspector* self) {
  return InspectorCallback::Bind<&WebexInspector::InspectMedia>(self);
}

}  // namespace

bool InitWebexPlugin() {
  RegisterProtocol("WEBEX");
  RegisterProtocol("WEBEXMED");
  RegisterProtocol("WEBEXSHR");
  return true;
}

void WebexInspector::SetMediaRule(bool add) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules) return;
  if (add)
    AddPortRule(rules, kTransportUdp, MediaCallback(this), kMediaPort);
  else
    RemovePortRule(rules, kTransportUdp, MediaCallback(this), kMediaPort);
}

void WebexInspector::Initialize() {
  webex_id_ = GetProtocolId("WEBEX");
  media_id_ = GetProtocolId("WEBEXMED");
  share_id_ = GetProtocolId("WEBEXSHR");
  SetMediaRule(true);
  stores_ = FetchServiceRuleStores();
  AddServiceRules(this, kWebexRules, stores_);
}

void WebexInspector::ExitThread() {
  // Fetched again: the ip plug-in's thread instance may have ended first.
  SetMediaRule(false);
  RemoveServiceRules(this, kWebexRules, StillPublished(stores_));
  stores_ = {};
}

uint32_t WebexInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t WebexInspector::InspectMedia(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  switch (JudgeMediaHandshake(ReadPacketView(*conn))) {
    case MediaVerdict::Refuse:
      return kNoMatch;
    case MediaVerdict::Wait:
      return kMoreData;
    case MediaVerdict::Media:
      PushTwoProtocols(conn, webex_id_, media_id_);
      return kDone;
  }
  return kNoMatch;
}

uint32_t WebexInspector::InspectShareTls(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  PushProtocolAlways(conn, webex_id_);
  auto* tls = parent ? static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
  lyx::string name;
  if (tls && tls->GetServerName(name) && IsShareServerName(name.c_str(), name.size()))
    conn->app_stack.Push(share_id_, false);
  return kDone;
}

uint32_t WebexInspector::PushWebex(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) PushProtocolAlways(conn, webex_id_);
  return kDone;
}

}  // namespace zorv::webex

#include "shoutcast_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

KeyValueRuleStore* HttpRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }

}  // namespace

bool InitShoutcastPlugin() { return RegisterProtocol("HTTP") && RegisterProtocol("SHOUTCAS"); }

void ShoutcastInspector::Initialize() {
  http_id_ = GetProtocolId("HTTP");
  shoutcast_id_ = GetProtocolId("SHOUTCAS");
  http_rules_ = HttpRules();
  AddKeyValueRule(http_rules_, kIcyHeader, "*", this);
}

void ShoutcastInspector::ExitThread() {
  // Left alone when the http plug-in ended (or changed) since the bind.
  if (http_rules_ && http_rules_ == HttpRules()) RemoveKeyValueRule(http_rules_, kIcyHeader, "*", this);
  http_rules_ = nullptr;
}

uint32_t ShoutcastInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  AppStack& stack = conn->app_stack;
  // The oldest HTTP entry takes the stream's name where it stands.
  AppStack::iterator it = stack.find(http_id_);
  if (it != stack.end()) *it = shoutcast_id_;
  stack.SetCurrent(shoutcast_id_);
  return kDone;
}

}  // namespace zorv

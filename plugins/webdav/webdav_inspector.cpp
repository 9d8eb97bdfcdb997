#include "webdav_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/web/extend_web_method.h"
#include "framework/web/web_dpi.h"
#include "framework/web/web_inspector.h"
#include "webdav_ids.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr const char* kTranslate = "Translate";
constexpr const char* kAnyValue = "*";

}  // namespace

WebDavInspector::~WebDavInspector() { store_.reset(); }

bool WebDavInspector::InitThread() { return InitHostedKeyValueStore(kWebdavRulesEvent, store_); }

bool WebDavInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleWebdav, kIfaceKeyValueRules, store_.get());
  return true;
}

// The HTTP parser offers a request's method as an entry named after the
// method with the URI as its value: each method rule is keyed by the
// method itself and takes any URI.
void WebDavInspector::ForEachRule(bool add) {
  if (!http_rules_) return;
  InspectorCallback cb(static_cast<Inspector*>(this));
  for (const char* method : kMethods) {
    if (add)
      http_rules_->AddRule(method, kAnyValue, cb, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
    else
      http_rules_->RemoveRule(method, kAnyValue, cb);
  }
  if (add)
    http_rules_->AddRule(kTranslate, kAnyValue, cb, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
  else
    http_rules_->RemoveRule(kTranslate, kAnyValue, cb);
}

void WebDavInspector::Initialize() {
  webdav_id_ = zorv::GetProtocolId("WEBDAV");
  auto* methods = InterfaceBroker::Get<IExtendWebMethod>(kModuleHttp, IExtendWebMethod::kInterface);
  http_rules_ = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (methods)
    for (const char* method : kMethods) methods->AddMethod(method);  // the HTTP list keeps its own copy
  ForEachRule(true);
}

void WebDavInspector::ExitThread() {
  InterfaceBroker::UnregisterInterface(kModuleWebdav, kIfaceKeyValueRules, store_.get());
  if (store_) ClearSyncHandler(kWebdavRulesEvent, store_.get());
  ForEachRule(false);  // the methods stay in the HTTP list: it has no removal
  http_rules_.reset();
}

uint32_t WebDavInspector::OnRequest(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, webdav_id_);
  if (parent && conn)
    parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback::Bind<&WebDavInspector::OnResponse>(this),
                        Inspector::Data);
  return kKeep;
}

uint32_t WebDavInspector::OnResponse(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                     lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web) return kDone;
  KeyValueHeader* header = nullptr;
  if (!conn || !store_ || !web->GetHeaders(header) || !header) return kDone;
  // The entries are windows of the buffer the header was parsed from; the
  // store matches only windows that are wholly buffered.
  FlowBuffer& b = header->Buffer() ? *header->Buffer() : conn->DirectionBuffer();
  InspectorChain chain;
  for (const KeyValueEntry& e : header->Entries())
    store_->SetupRule(b, e.name_start, e.name_end, e.value_start, e.value_end, chain);
  ParentDpi::Handoff(this, chain, packet, tuple, conn);
  chain.clear();
  return kDone;
}

bool InitWebDavPlugin() {
  RegisterProtocol("WEBDAV");
  if (!RegisterRuleEventSerialization(kWebdavRulesEvent)) return false;
  return InterfaceBroker::RegisterModule(kModuleWebdav, "WEBDAV");
}

}  // namespace zorv

#include "webdav_inspector.h"

#include <iterator>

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
constexpr ServiceCallback<WebDavInspector> kRequest = ServiceCall<&WebDavInspector::Inspect>;

static_assert(CountOf(WebDavInspector::kMethods) == 7, "one rule row per method");

}  // namespace

const ServiceRule<WebDavInspector> WebDavInspector::kServiceRules[] = {
    {StoreHttp, kMethods[0], kAnyValue, kRequest},
    {StoreHttp, kMethods[1], kAnyValue, kRequest},
    {StoreHttp, kMethods[2], kAnyValue, kRequest},
    {StoreHttp, kMethods[3], kAnyValue, kRequest},
    {StoreHttp, kMethods[4], kAnyValue, kRequest},
    {StoreHttp, kMethods[5], kAnyValue, kRequest},
    {StoreHttp, kMethods[6], kAnyValue, kRequest},
    {StoreHttp, kTranslate, kAnyValue, kRequest},
    ServiceRuleEnd<WebDavInspector>(),
};

WebDavInspector::~WebDavInspector() { store_.reset(); }

bool WebDavInspector::OnInitPlugin() { return RegisterRuleEventSerialization(kWebdavRulesEvent); }

bool WebDavInspector::OnInitThread() { return InitHostedKeyValueStore(kWebdavRulesEvent, store_); }

bool WebDavInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleWebdav, kIfaceKeyValueRules, store_.get());
  return true;
}

void WebDavInspector::OnBind() {
  auto* methods = InterfaceBroker::Get<IExtendWebMethod>(kModuleHttp, IExtendWebMethod::kInterface);
  if (methods)
    for (const char* method : kMethods) methods->AddMethod(method);  // the HTTP list keeps its own copy
}

void WebDavInspector::OnUnbind() {
  InterfaceBroker::UnregisterInterface(kModuleWebdav, kIfaceKeyValueRules, store_.get());
  if (store_) ClearSyncHandler(kWebdavRulesEvent, store_.get());
}

uint32_t WebDavInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return OnRequest(parent, packet, tuple, conn);
}

uint32_t WebDavInspector::OnRequest(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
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

}  // namespace zorv

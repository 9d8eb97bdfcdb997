#include "flixster_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/flow_string.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

using F = FlixsterInspector;
constexpr auto kSite = ServiceCall<&F::Inspect>;

constexpr const char* kNetworkName = "flixster";
constexpr char kCustomerValue[] = "=300120";
constexpr uint64_t kCustomerValueLength = 7;

// The site flixster.com (web host www.flixster.com), its content hosts
// under flxst.com, the desktop application's page, and the video archive
// internetvideoarchive.net whose players carry the site's customer id.
const ServiceRule<F> kRules[] = {
    {StoreHttp, "Host", "*.flixster.com", kSite},
    {StoreHttp, "Host", "www.flixster.*", kSite},
    {StoreHttp, "Host", "*.flxst.com", kSite},
    {StoreHttp, "Referer", "http://www.flixster.com", kSite, kPriorityWeak},
    {StoreHttp, "Referer", "http://www.flixster.com/*", kSite, kPriorityWeak},
    {StoreHttp, "Referer", "app:/FlixsterCollections.swf", kSite, kPriorityWeak},
    {StoreHttp, "Host", "*.internetvideoarchive.net", ServiceCall<&F::MatchCustomerId>},
    {StoreTls, "Host", "*.flixster.com", kSite},
    {StoreTls, "Host", "*.flxst.com", kSite},
    ServiceRuleEnd<F>(),
};

// The parameter names that may carry the id, in the order tried.
struct ParameterName {
  const char* text;
  uint64_t length;
};
constexpr ParameterName kIdNames[] = {{"c", 1}, {"customerid", 10}, {"CustomerId", 10}};

}  // namespace

bool HasCustomerId(const FlowString& uri) {
  const uint64_t d = uri.Find(0, kCustomerValue, kCustomerValueLength);
  if (d >= uri.length || uri.length - d < kCustomerValueLength) return false;
  // The id ends the URI or its parameter.
  if (d + kCustomerValueLength < uri.length && uri.Compare(d + kCustomerValueLength, "&", 1) != 0) return false;
  for (const ParameterName& name : kIdNames) {
    if (d <= name.length) continue;
    const uint64_t at = d - name.length;
    if (uri.Compare(at, name.text, name.length) != 0) continue;
    if (uri.Compare(at - 1, "?", 1) == 0 || uri.Compare(at - 1, "&", 1) == 0) return true;
  }
  return false;
}

bool InitFlixsterPlugin() {
  RegisterProtocol("FLIXSTER");
  return true;
}

void FlixsterInspector::Initialize() {
  flixster_id_ = GetProtocolId("FLIXSTER");
  stores_ = FetchServiceRuleStores();
  AddServiceRules(this, kRules, stores_);
  meebo_ = InterfaceBroker::Get<IRegisterMeeboApp>(IRegisterMeeboApp::kModule, IRegisterMeeboApp::kInterface);
  if (!meebo_) return;
  if (meebo_->Register(kNetworkName, flixster_id_)) {
    ZORV_LOG_INFO(ZORV_PLACE("FlixsterInspector::Initialize"), "Registered Meebo app flixster");
  } else {
    ZORV_LOG_WARNING(ZORV_PLACE("FlixsterInspector::Initialize"), "Unable to register Meebo app flixster");
    meebo_ = nullptr;  // the name is someone else's: not ours to withdraw
  }
}

void FlixsterInspector::ExitThread() {
  RemoveServiceRules(this, kRules, StillPublished(stores_));
  stores_ = {};
  // Only from the registry of the bind, while it is still published.
  if (meebo_ && meebo_ == InterfaceBroker::Get<IRegisterMeeboApp>(IRegisterMeeboApp::kModule,
                                                                  IRegisterMeeboApp::kInterface))
    meebo_->Unregister(kNetworkName);
  meebo_ = nullptr;
}

uint32_t FlixsterInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, flixster_id_);
  return kDone;
}

uint32_t FlixsterInspector::MatchCustomerId(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString uri;
  if (!web || !web->GetUri(uri) || !HasCustomerId(uri)) return kNoMatch;
  PushProtocolAlways(conn, flixster_id_);
  return kDone;
}

}  // namespace zorv

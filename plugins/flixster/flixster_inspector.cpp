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

constexpr const char* kNetworkName = "flixster";
constexpr char kCustomerValue[] = "=300120";
constexpr uint64_t kCustomerValueLength = 7;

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

void FlixsterInspector::OnBind() {
  meebo_ = InterfaceBroker::Get<IRegisterMeeboApp>(IRegisterMeeboApp::kModule, IRegisterMeeboApp::kInterface);
  if (!meebo_) return;
  if (meebo_->Register(kNetworkName, protocol_id())) {
    ZORV_LOG_INFO(ZORV_PLACE("FlixsterInspector::Initialize"), "Registered Meebo app flixster");
  } else {
    ZORV_LOG_WARNING(ZORV_PLACE("FlixsterInspector::Initialize"), "Unable to register Meebo app flixster");
    meebo_ = nullptr;  // the name is someone else's: not ours to withdraw
  }
}

void FlixsterInspector::OnUnbind() {
  // Only from the registry of the bind, while it is still published.
  if (meebo_ && meebo_ == InterfaceBroker::Get<IRegisterMeeboApp>(IRegisterMeeboApp::kModule,
                                                                  IRegisterMeeboApp::kInterface))
    meebo_->Unregister(kNetworkName);
  meebo_ = nullptr;
}

uint32_t FlixsterInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

uint32_t FlixsterInspector::MatchCustomerId(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString uri;
  if (!web || !web->GetUri(uri) || !HasCustomerId(uri)) return kNoMatch;
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

}  // namespace zorv

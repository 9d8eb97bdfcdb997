#include "exchange_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "framework/tls/register_tls_event.h"
#include "framework/tls/tls_parent.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

const char* const kProtocolNames[] = {"EXCHANGE", "STORADMN", "MAPI", "MTA", "INFOSTOR", "RFR", "SYSATT", "EXCHAGOL"};

enum HostCheck { kExact, kPodOnly };

struct HostRow {
  const char* pattern;
  HostCheck check;
  Priority priority;
};

// The hosted service's client host names: its domain, the "pod" servers
// under it, and the published names of its clients.
const HostRow kHostRows[] = {
    {"outlook.com", kExact, kPriorityDefault},
    {"*.outlook.com", kPodOnly, kPriorityWeak},
    {"autodiscover-s.outlook.com", kExact, kPriorityDefault},
    {"outlook.office365.com", kExact, kPriorityDefault},
    {"autodiscover.office365.com", kExact, kPriorityDefault},
};

InspectorCallback CallbackOf(ExchangeInspector* self, HostCheck check) {
  return check == kExact ? InspectorCallback::Bind<&ExchangeInspector::PushExchagol>(self)
                         : InspectorCallback::Bind<&ExchangeInspector::CheckPodHost>(self);
}

tls::IRegisterTlsEvent* TlsRules() { return InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules); }

}  // namespace

const RpcInterfaceRow kExchangeInterfaces[] = {
    {"a4f1db00-ca47-1067-b31e-00dd010662da", 3, "STORADMN"}, {"89742ace-a9ed-11cf-9c0c-08002be7ae86", 2, "STORADMN"},
    {"99e64010-b032-11d0-97a4-00c04fd6551d", 3, "STORADMN"}, {"a4f1db00-ca47-1067-b31f-00dd010662da", 0, "MAPI"},
    {"9e8ee830-4459-11ce-979b-00aa005ffebe", 2, "MTA"},      {"38a94e72-a9bc-11d2-8faf-00c04fa378ff", 1, "MTA"},
    {"0e4a0156-dd5d-11d2-8c2f-00c04fb6bcde", 1, "INFOSTOR"}, {"1453c42c-0fa6-11d2-a910-00c04f990f3b", 1, "INFOSTOR"},
    {"10f24e8e-0fa6-11d2-a910-00c04f990f3b", 1, "INFOSTOR"}, {"1544f5e0-613c-11d1-93df-00c04fd7bd09", 1, "RFR"},
    {"f930c514-1215-11d3-99a5-00a0c9b61b04", 1, "SYSATT"},   {"83d72bf0-0d89-11ce-b13f-00aa003bac6c", 6, "SYSATT"},
    {"469d6ec0-0d87-11ce-b13f-00aa003bac6c", 16, "SYSATT"},
};
const uint32_t kExchangeInterfaceCount = sizeof kExchangeInterfaces / sizeof kExchangeInterfaces[0];

bool InitExchangePlugin() {
  for (const char* name : kProtocolNames) RegisterProtocol(name);
  return true;
}

void ExchangeInspector::Initialize() {
  exchagol_id_ = GetProtocolId("EXCHAGOL");
  RegisterRpcInterfaces(kExchangeInterfaces, kExchangeInterfaceCount, "EXCHANGE");
  if (tls::IRegisterTlsEvent* rules = TlsRules())
    for (const HostRow& row : kHostRows)
      rules->AddHostRule(row.pattern, CallbackOf(this, row.check), row.priority, SyncEventId::None, 0, kExpiryFixed);
}

void ExchangeInspector::ExitThread() {
  UnregisterRpcInterfaces(kExchangeInterfaces, kExchangeInterfaceCount);
  if (tls::IRegisterTlsEvent* rules = TlsRules())
    for (const HostRow& row : kHostRows) rules->RemoveHostRule(row.pattern, CallbackOf(this, row.check));
}

uint32_t ExchangeInspector::PushExchagol(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) PushProtocolAlways(conn, exchagol_id_);
  return kDone;
}

uint32_t ExchangeInspector::CheckPodHost(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  auto* tls = parent ? static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
  if (!tls || !conn) return kNoMatch;
  FlowString name;
  if (!tls->GetName(name) || name.length < 3 || name.Compare(0, "pod", 3) != 0) return kNoMatch;
  PushProtocolAlways(conn, exchagol_id_);
  return kDone;
}

}  // namespace zorv

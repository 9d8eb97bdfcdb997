#include "exchange_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"
#include "framework/tls/tls_parent.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

using X = ExchangeInspector;
constexpr const char* Name(uint32_t index) { return X::kProtocols[index]; }

}  // namespace

const RpcInterfaceRow kExchangeInterfaces[] = {
    {"a4f1db00-ca47-1067-b31e-00dd010662da", 3, Name(X::kStoradmn)},
    {"89742ace-a9ed-11cf-9c0c-08002be7ae86", 2, Name(X::kStoradmn)},
    {"99e64010-b032-11d0-97a4-00c04fd6551d", 3, Name(X::kStoradmn)},
    {"a4f1db00-ca47-1067-b31f-00dd010662da", 0, Name(X::kMapi)},
    {"9e8ee830-4459-11ce-979b-00aa005ffebe", 2, Name(X::kMta)},
    {"38a94e72-a9bc-11d2-8faf-00c04fa378ff", 1, Name(X::kMta)},
    {"0e4a0156-dd5d-11d2-8c2f-00c04fb6bcde", 1, Name(X::kInfostor)},
    {"1453c42c-0fa6-11d2-a910-00c04f990f3b", 1, Name(X::kInfostor)},
    {"10f24e8e-0fa6-11d2-a910-00c04f990f3b", 1, Name(X::kInfostor)},
    {"1544f5e0-613c-11d1-93df-00c04fd7bd09", 1, Name(X::kRfr)},
    {"f930c514-1215-11d3-99a5-00a0c9b61b04", 1, Name(X::kSysatt)},
    {"83d72bf0-0d89-11ce-b13f-00aa003bac6c", 6, Name(X::kSysatt)},
    {"469d6ec0-0d87-11ce-b13f-00aa003bac6c", 16, Name(X::kSysatt)},
};
const uint32_t kExchangeInterfaceCount = sizeof kExchangeInterfaces / sizeof kExchangeInterfaces[0];

void ExchangeInspector::OnBind() {
  RegisterRpcInterfaces(kExchangeInterfaces, kExchangeInterfaceCount, Name(kExchange));
}

void ExchangeInspector::OnUnbind() { UnregisterRpcInterfaces(kExchangeInterfaces, kExchangeInterfaceCount); }

uint32_t ExchangeInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t ExchangeInspector::PushExchagol(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) PushProtocolAlways(conn, protocol_id(kExchagol));
  return kDone;
}

uint32_t ExchangeInspector::CheckPodHost(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  auto* tls = parent ? static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
  if (!tls || !conn) return kNoMatch;
  FlowString name;
  if (!tls->GetName(name) || name.length < 3 || name.Compare(0, "pod", 3) != 0) return kNoMatch;
  PushProtocolAlways(conn, protocol_id(kExchagol));
  return kDone;
}

}  // namespace zorv

// The exchange plug-in: names binds to the Exchange RPC interfaces
// (EXCHANGE and the interface's own name) through the epmap plug-in's
// interface registry, and TLS connections to the hosted Exchange service
// by server name (EXCHAGOL).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/epmap/rpc_interface_table.h"

namespace zorv {

extern const RpcInterfaceRow kExchangeInterfaces[];
extern const uint32_t kExchangeInterfaceCount;

class ExchangeInspector : public DeclaredPlugin<ExchangeInspector> {
 public:
  static constexpr const char* kProtocols[] = {"EXCHANGE", "STORADMN", "MAPI",   "MTA",
                                               "INFOSTOR", "RFR",      "SYSATT", "EXCHAGOL"};
  enum : uint32_t { kExchange, kStoradmn, kMapi, kMta, kInfostor, kRfr, kSysatt, kExchagol };

  InspectFn Inspect;

  // The exact host names: EXCHAGOL, kDone.
  InspectFn PushExchagol;
  // Sub-domains of the service domain: EXCHAGOL only for the "pod" hosts.
  InspectFn CheckPodHost;

  // The hosted service's client host names: its domain, the "pod" servers
  // under it, and the published names of its clients.
  static constexpr ServiceRule<ExchangeInspector> kServiceRules[] = {
      {StoreTls, "Host", "outlook.com", ServiceCall<&ExchangeInspector::PushExchagol>},
      {StoreTls, "Host", "*.outlook.com", ServiceCall<&ExchangeInspector::CheckPodHost>, kPriorityWeak},
      {StoreTls, "Host", "autodiscover-s.outlook.com", ServiceCall<&ExchangeInspector::PushExchagol>},
      {StoreTls, "Host", "outlook.office365.com", ServiceCall<&ExchangeInspector::PushExchagol>},
      {StoreTls, "Host", "autodiscover.office365.com", ServiceCall<&ExchangeInspector::PushExchagol>},
      ServiceRuleEnd<ExchangeInspector>(),
  };

  // The interface table on the epmap plug-in's registry.
  void OnBind();
  void OnUnbind();

  int32_t exchagol_id() const { return protocol_id(kExchagol); }
};

}  // namespace zorv

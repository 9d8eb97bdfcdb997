// The meebo plug-in's thread instance: names the web messenger by the Host
// of requests to its two domains and by TLS server names, and keeps the
// network registry (kModuleMeebo, kIfaceMeeboApps) through which other plug-ins have requests of
// the messenger's embedded applications credited to their own protocol.
#pragma once

#include <cstdint>

#include "zorv/lyx/map.h"
#include "zorv/lyx/string.h"
#include "framework/declared_plugin.h"
#include "framework/meebo/register_meebo_app.h"

namespace zorv {

// Network names compare byte for byte, embedded NULs included.
struct NetworkNameLess {
  bool operator()(const lyx::string& a, const lyx::string& b) const;
};

class MeeboInspector : public DeclaredPlugin<MeeboInspector>, public IRegisterMeeboApp {
 public:
  static constexpr const char* kProtocols[] = {"MEEBO"};

  // Longest network name looked up; longer ones match no registration.
  static constexpr uint64_t kMaxNetworkName = 1024;

  MeeboInspector() = default;
  ~MeeboInspector() override = default;

  bool RegisterInterfaces();
  // The network registry withdrawn.
  void OnUnbind();

  InspectFn Inspect;
  // TLS names of both domains: MEEBO.
  InspectFn PushMeebo;
  // Host of both domains: MEEBO, then the application the Referer's
  // network names when it is registered.
  InspectFn InspectReferer;

  // The messenger's site and its content-delivery domain, each with its
  // sub-domains.
  static constexpr ServiceRule<MeeboInspector> kServiceRules[] = {
      {StoreHttp, "Host", "*.meebo.com", ServiceCall<&MeeboInspector::InspectReferer>},
      {StoreHttp, "Host", "*.meebocdn.net", ServiceCall<&MeeboInspector::InspectReferer>},
      {StoreTls, "Host", "*.meebo.com", ServiceCall<&MeeboInspector::PushMeebo>},
      {StoreTls, "Host", "*.meebocdn.net", ServiceCall<&MeeboInspector::PushMeebo>},
      ServiceRuleEnd<MeeboInspector>(),
  };

  // IRegisterMeeboApp
  bool Register(const char* name, int32_t protocol_id) override;
  void Unregister(const char* name) override;

  // The identifier registered for the name, 0 when none.
  int32_t Lookup(const lyx::string& name) const;

 private:
  lyx::map<lyx::string, int32_t, NetworkNameLess> apps_;
};

}  // namespace zorv

// The meebo plug-in's thread instance: names the web messenger by the Host
// of requests to its two domains and by TLS server names, and keeps the
// network registry (272, 13) through which other plug-ins have requests of
// the messenger's embedded applications credited to their own protocol.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/lyx/map.h"
#include "zorv/lyx/string.h"
#include "framework/meebo/register_meebo_app.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"

namespace zorv {

// Network names compare byte for byte, embedded NULs included.
struct NetworkNameLess {
  bool operator()(const lyx::string& a, const lyx::string& b) const;
};

class MeeboInspector : public Inspector, public PluginImpl<MeeboInspector>, public IRegisterMeeboApp {
 public:
  // Longest network name looked up; longer ones match no registration.
  static constexpr uint64_t kMaxNetworkName = 1024;

  MeeboInspector() = default;
  ~MeeboInspector() override = default;

  bool RegisterInterfaces();
  void Initialize();
  void ExitThread();

  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  // TLS names of both domains: MEEBO.
  uint32_t PushMeebo(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Host of both domains: MEEBO, then the application the Referer's
  // network names when it is registered.
  uint32_t InspectReferer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // IRegisterMeeboApp
  bool Register(const char* name, int32_t protocol_id) override;
  void Unregister(const char* name) override;

  // The identifier registered for the name, 0 when none.
  int32_t Lookup(const lyx::string& name) const;

 private:
  lyx::map<lyx::string, int32_t, NetworkNameLess> apps_;
  int32_t meebo_id_ = 0;
  ServiceRuleStores stores_;
};

bool InitMeeboPlugin();

}  // namespace zorv

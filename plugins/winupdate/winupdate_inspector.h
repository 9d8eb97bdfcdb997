// The winupdate plug-in: Windows Update traffic is WINUPDAT, by the update
// agent's User-Agent, by HTTP Host or TLS server name under the update
// service's domains, and, for hosts under the vendor's main domain, by a
// User-Agent that names the AutoUpdate client.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/key_value_rule_store.h"
#include "framework/plugin.h"
#include "framework/tls/register_tls_event.h"

namespace zorv {

// The vendor's main domain, the update service's own domain and the
// update sub-domain of the vendor.
extern const char kVendorDomain[];
extern const char kUpdateServiceDomain[];
extern const char kUpdateSubdomain[];

struct WinUpdateRule {
  enum Store : uint8_t { kHttp, kTls };
  Store store;
  const char* key;  // HTTP only
  const char* value;
  Priority priority;
  bool vendor_host;  // OnVendorHost rather than PushProtocolId
};
// The rules in the order they are added, ended by a null value.
extern const WinUpdateRule kWinUpdateRules[];

class WinUpdateInspector : public Inspector,
                           public RuleCallbacks<WinUpdateInspector>,
                           public PluginImpl<WinUpdateInspector> {
 public:
  void Initialize();
  void ExitThread();

  // Bound to no rule.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  // A request to a host under the vendor's main domain: WINUPDAT when its
  // User-Agent contains "Microsoft AutoUpdate", else 0x40.
  uint32_t OnVendorHost(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t ProtocolId() const { return winupdat_id_; }

 private:
  InspectorCallback Callback(const WinUpdateRule& rule);

  int32_t winupdat_id_ = 0;
  lyx::intrusive_ptr<KeyValueRuleStore> header_rules_;
  tls::IRegisterTlsEvent* tls_rules_ = nullptr;
};

bool InitWinUpdatePlugin();

}  // namespace zorv

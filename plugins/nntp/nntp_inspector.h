// The nntp plug-in: names NNTP by the server's welcome ("200 " or "201 ")
// or the client's first command on the news ports and any port, and four
// commercial news providers by the welcome text, the HTTP Host or the TLS
// server name (NNTP, then the provider's protocol).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/lyx/vector.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"

namespace zorv {

// One provider: its host pattern, the text that follows the welcome code
// on its servers, that text's length, its protocol name.
struct NntpProviderRow {
  const char* host;
  const char* welcome;
  uint32_t welcome_length;
  const char* protocol;
};
// Ended by a row whose host is null.
extern const NntpProviderRow kNntpProviders[];

// Pushes NNTP, then the provider's protocol.
class NntpPusher : public Inspector {
 public:
  NntpPusher(int32_t nntp_id, int32_t provider_id) : nntp_id_(nntp_id), provider_id_(provider_id) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  int32_t provider_id() const { return provider_id_; }

 private:
  int32_t nntp_id_;
  int32_t provider_id_;
};

class NntpInspector : public Inspector, public PluginImpl<NntpInspector>, public RuleCallbacks<NntpInspector> {
 public:
  static constexpr uint16_t kNntpsPort = 563;

  bool InitThread();
  void Initialize();
  void ExitThread();
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  int32_t ProtocolId() const { return nntp_id_; }
  uint64_t PusherCount() const { return pushers_.size(); }

 private:
  uint32_t Refuse(lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnWelcome(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnFirstCommand(lyx::intrusive_ptr<Conn>& conn);
  void SetNameRules(bool add);

  lyx::vector<lyx::intrusive_ptr<NntpPusher>> pushers_;
  int32_t nntp_id_ = 0;
  PortRuleBinding port_rules_;
};

bool InitNntpPlugin();

}  // namespace zorv

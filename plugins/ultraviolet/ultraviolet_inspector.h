// The ultraviolet plug-in's main class: names the digital-locker service's
// own site, its sites at partner retailers and its content hosts UVVU by
// HTTP Host, Referer and request path and by TLS server name, and learns the
// service's servers from DNS answers for its names: every worker thread then
// names new TCP connections to those addresses UVVU for 120 s.
#pragma once

#include <cstdint>

#include "framework/plugin.h"
#include "framework/service_rule_table.h"
#include "zorv/types.h"

namespace zorv {

class UltravioletInspector : public Inspector, public PluginImpl<UltravioletInspector> {
 public:
  bool InitThread();
  void Initialize();
  void ExitThread();

  // Not a rule member.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  // The member of the HTTP, TLS and learnt rules: pushes UVVU and makes it
  // current, even when it is the top already; always 0x80.
  uint32_t PushProtocolId(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The member of the DNS name rules: posts the answer's addresses; the DNS
  // flow itself is never named (0x40).
  uint32_t PostServerAddresses(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The handler of the learnt-server event (84): one any-port TCP rule per
  // address on this thread.
  void OnSyncEvent(const void* payload, uint32_t size);

  int32_t ProtocolId() const { return uvvu_id_; }

 private:
  int32_t uvvu_id_ = 0;
  ServiceRuleStores stores_;
};

// Learnt servers are claimed on any TCP port for this long.
inline constexpr uint32_t kLearntServerSeconds = 120;
// At most this many addresses of one answer are learnt.
inline constexpr uint32_t kMaxLearntAddresses = 32;

bool InitUltravioletPlugin();

}  // namespace zorv

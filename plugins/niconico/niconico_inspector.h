// The niconico plug-in: the video site, its video-streaming and image hosts
// (NICONICO) and its live-broadcast hosts (NICOLIVE) by HTTP Host and TLS
// server name, and RTMP streams opened from live pages (NICOLIVE) by the
// connect command's Referer.  Rules only: nothing parsed, nothing learnt.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"

namespace zorv {

class NiconicoInspector : public Inspector, public PluginImpl<NiconicoInspector> {
 public:
  void Initialize();
  void ExitThread();
  // Not a rule member.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  // Rule members: push the identifier, even when it is the newest entry.
  uint32_t PushNiconico(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushNicolive(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t niconico_id() const { return niconico_id_; }
  int32_t nicolive_id() const { return nicolive_id_; }

 private:
  int32_t niconico_id_ = 0;
  int32_t nicolive_id_ = 0;
  ServiceRuleStores stores_;
};

bool InitNiconicoPlugin();

}  // namespace zorv

// The winmedia plug-in's main class: names the desktop media player
// WINMEDIA by its HTTP and RTSP User-Agents, its media guide's host and
// pages and the media Content-Types it plays, and the browser's rich-media
// runtime SILVERLT by its Content-Types, download path and download host.
// A rule table alone: no payload is parsed.
#pragma once

#include <cstdint>

#include "framework/plugin.h"
#include "framework/service_rule_table.h"
#include "zorv/types.h"

namespace zorv::winmedia {

class WinmediaInspector : public Inspector, public PluginImpl<WinmediaInspector> {
 public:
  void Initialize();
  void ExitThread();

  // Not a rule member.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  // Rule members: push WINMEDIA (or SILVERLT) and make it current unless it
  // is the top already; always 0x80.
  uint32_t PushProtocolId(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushSilverlight(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t ProtocolId() const { return winmedia_id_; }
  int32_t SilverlightId() const { return silverlight_id_; }

 private:
  int32_t winmedia_id_ = 0;
  int32_t silverlight_id_ = 0;
  ServiceRuleStores stores_;
};

bool InitWinmediaPlugin();

}  // namespace zorv::winmedia

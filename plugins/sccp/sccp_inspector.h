// The sccp plug-in's thread instance: names Skinny call control on TCP
// (port 2000 and any other port) by its message header, and learns the
// media endpoints that messages 34 and 138 announce.  Each endpoint goes to
// every worker thread as event 60, whose handler adds a rule to the rtp
// plug-in's media store (277, 5): the RTP flow to that endpoint, once rtp
// has named it, also gets SCCP.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "zorv/sync_event.h"
#include "sccp_ids.h"

namespace zorv {

class SccpInspector : public Inspector, public PluginImpl<SccpInspector> {
 public:
  static constexpr uint16_t kPort = 2000;
  static constexpr SyncEventId kMediaEvent = kSccpMediaEvent;
  // A learnt media rule serves one flow, within this many seconds.
  static constexpr uint32_t kMediaSeconds = 300;

  // Registers AddMediaRule as the handler of event 60.
  bool InitThread();
  // The identifier; the TCP rules on 2000 and on any port.
  void Initialize();
  void ExitThread();

  // A connection's first data: one whole message names it SCCP (then as
  // OnMessage), anything else is refused.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // Every message while the connection is followed: announces the media
  // endpoint of messages 34 and 138; 8 to go on, 0x80 to stop.
  uint32_t OnMessage(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The callback of a learnt media rule: SCCP on top of the media flow.
  uint32_t PushSccp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Event 60 on every worker thread: a rule in this thread's media store
  // for every whole endpoint record of the payload.
  void AddMediaRule(const void* payload, uint32_t size);

  int32_t sccp_id() const { return sccp_id_; }

 private:
  int32_t sccp_id_ = 0;
};

bool InitSccpPlugin();

}  // namespace zorv

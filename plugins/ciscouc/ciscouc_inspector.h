// The ciscouc plug-in's thread instance: names the SIP signalling of the
// vendor's unified-communications soft client CISCOUC, by its User-Agent
// and by dialog-state notifications whose XML body carries the vendor's
// namespace, and registers the media labels CISUCAUD and CISUCVID with
// sip, which names the audio and video flows that the SDP of such a call
// announces.  Everything goes through the sip plug-in's stores: without
// sip nothing is installed.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"

namespace zorv {

class FlowBuffer;
class KeyValueRuleStore;

class CiscoucInspector : public Inspector, public PluginImpl<CiscoucInspector> {
 public:
  void Initialize();
  void ExitThread();

  // The dialog-info body test of the Content-Type rule.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // The User-Agent rule: CISCOUC pushed and made current.
  uint32_t PushCiscouc(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t ProtocolId() const { return ciscouc_id_; }
  int32_t audio_id() const { return audio_id_; }
  int32_t video_id() const { return video_id_; }

 private:
  void EditRules(bool add);

  int32_t ciscouc_id_ = 0;
  int32_t audio_id_ = 0;
  int32_t video_id_ = 0;
  KeyValueRuleStore* sip_headers_ = nullptr;
};

// Whether the buffered data from `from` holds "<dialog-info" with
// "urn:x-cisco" after it.
bool HasCiscoDialogInfo(const FlowBuffer& b, uint64_t from);

bool InitCiscoucPlugin();

}  // namespace zorv

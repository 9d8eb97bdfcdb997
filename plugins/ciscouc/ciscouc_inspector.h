// The ciscouc plug-in's thread instance: names the SIP signalling of the
// vendor's unified-communications soft client CISCOUC, by its User-Agent
// and by dialog-state notifications whose XML body carries the vendor's
// namespace, and registers the media labels CISUCAUD and CISUCVID with
// sip, which names the audio and video flows that the SDP of such a call
// announces.  Everything goes through the sip plug-in's stores: without
// sip nothing is installed.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/module_ids.h"

namespace zorv {

class FlowBuffer;

class CiscoucInspector : public DeclaredPlugin<CiscoucInspector> {
 public:
  static constexpr const char* kProtocols[] = {"CISCOUC", "CISUCAUD", "CISUCVID"};
  enum : uint32_t { kCiscouc, kAudio, kVideo };

  // The dialog-info body test of the Content-Type rule.
  InspectFn Inspect;
  // The User-Agent rule: CISCOUC pushed and made current.
  InspectFn PushCiscouc;

  // The third store of the table is the sip plug-in's header store.
  static constexpr ServiceStoreId kThirdStore{kModuleSip, kIfaceKeyValueRules};
  static constexpr uint32_t StoreSip = StoreThird;
  // The soft clients' User-Agents ("Cisco-CSF" and the client's version),
  // and the dialog-state notifications.
  static constexpr ServiceRule<CiscoucInspector> kServiceRules[] = {
      {StoreSip, "User-Agent", "Cisco-CSF*", ServiceCall<&CiscoucInspector::PushCiscouc>},
      {StoreSip, "Content-Type", "application/dialog-info+xml", ServiceCall<&CiscoucInspector::Inspect>},
      ServiceRuleEnd<CiscoucInspector>(),
  };

  // The media labels, registered with sip after the rules.
  void OnBind();
  void OnUnbind();

  int32_t ProtocolId() const { return protocol_id(kCiscouc); }
  int32_t audio_id() const { return protocol_id(kAudio); }
  int32_t video_id() const { return protocol_id(kVideo); }
};

// Whether the buffered data from `from` holds "<dialog-info" with
// "urn:x-cisco" after it.
bool HasCiscoDialogInfo(const FlowBuffer& b, uint64_t from);

}  // namespace zorv

// The pandora plug-in's thread instance: names the internet radio
// service's web traffic PANDORA and the connections that fetch its audio
// PANDORA then PNDRAUDI, told by the audio hosts' names.  Requests made
// from the service's web pages go to an AutoReferer (event 46) that also
// names the requests they cause on other hosts.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "zorv/sync_event.h"
#include "framework/web/auto_referer.h"
#include "pandora_ids.h"

namespace zorv {

class KeyValueRuleStore;
struct FlowString;
namespace tls {
class IRegisterTlsEvent;
}

class PandoraInspector : public Inspector, public PluginImpl<PandoraInspector>, public RuleCallbacks<PandoraInspector> {
 public:
  static constexpr SyncEventId kRefererEvent = kPandoraReferersEvent;
  static constexpr uint32_t kRefererDepth = 1;
  static constexpr uint32_t kRefererSeconds = 30;
  static constexpr const char* kDomainRule = "*.pandora.com";
  static constexpr const char* kSiteReferer = "http://www.pandora.com/*";

  PandoraInspector() = default;
  ~PandoraInspector() override = default;

  // The AutoReferer, the Host and Referer rules and the TLS name rule.
  void Initialize();
  void ExitThread();

  // Not a rule callback of this plug-in.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // A request to a host of the service: PANDORA, and PNDRAUDI after it
  // for an audio host; always 0x80.
  uint32_t OnHost(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Whether a Host value under the service's domain names an audio host:
  // it begins "audio-", or "cdn" ends its first label.
  static bool IsAudioHost(const FlowString& host);

  int32_t ProtocolId() const { return pandora_id_; }
  int32_t audio_id() const { return audio_id_; }
  AutoReferer* referer() const { return referer_.get(); }

 private:
  int32_t pandora_id_ = 0;
  int32_t audio_id_ = 0;
  lyx::intrusive_ptr<AutoReferer> referer_;
  KeyValueRuleStore* http_ = nullptr;
  tls::IRegisterTlsEvent* tls_ = nullptr;
};

bool InitPandoraPlugin();

}  // namespace zorv

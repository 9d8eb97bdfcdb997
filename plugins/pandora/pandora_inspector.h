// The pandora plug-in's thread instance: names the internet radio
// service's web traffic PANDORA and the connections that fetch its audio
// PANDORA then PNDRAUDI, told by the audio hosts' names.  Requests made
// from the service's web pages go to an AutoReferer (kPandoraReferersEvent)
// that also names the requests they cause on other hosts.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "zorv/sync_event.h"
#include "framework/web/auto_referer.h"
#include "pandora_ids.h"

namespace zorv {

class KeyValueRuleStore;
struct FlowString;

class PandoraInspector : public DeclaredPlugin<PandoraInspector>, public RuleCallbacks<PandoraInspector> {
 public:
  static constexpr const char* kProtocols[] = {"PANDORA", "PNDRAUDI"};
  enum : uint32_t { kPandora, kAudio };
  static constexpr SyncEventId kRefererEvent = kPandoraReferersEvent;
  // The referer learner's event, whose handler is the AutoReferer.
  static constexpr SyncEventId kClaimedEvents[] = {kRefererEvent};
  static constexpr uint32_t kRefererDepth = 1;
  static constexpr uint32_t kRefererSeconds = 30;
  static constexpr const char* kDomainRule = "*.pandora.com";
  static constexpr const char* kSiteReferer = "http://www.pandora.com/*";

  PandoraInspector() = default;
  ~PandoraInspector() override = default;

  // The serialization of the referer event.
  static bool OnInitPlugin();
  // The AutoReferer and its Referer rule, after the Host and TLS name
  // rules of the table.
  void OnBind();
  void OnUnbind();

  // Not a rule callback of this plug-in.
  InspectFn Inspect;
  // A request to a host of the service: PANDORA, and PNDRAUDI after it
  // for an audio host; always kDone.
  InspectFn OnHost;

  static constexpr ServiceRule<PandoraInspector> kServiceRules[] = {
      {StoreHttp, "Host", kDomainRule, ServiceCall<&PandoraInspector::OnHost>},
      {StoreTls, "Host", kDomainRule, ServiceCallOf<PandoraInspector, &PandoraInspector::AppendProtocolId>},
      ServiceRuleEnd<PandoraInspector>(),
  };

  // Whether a Host value under the service's domain names an audio host:
  // it begins "audio-", or "cdn" ends its first label.
  static bool IsAudioHost(const FlowString& host);

  int32_t ProtocolId() const { return protocol_id(kPandora); }
  int32_t audio_id() const { return protocol_id(kAudio); }
  AutoReferer* referer() const { return referer_.get(); }

 private:
  lyx::intrusive_ptr<AutoReferer> referer_;
  KeyValueRuleStore* http_ = nullptr;
};

}  // namespace zorv

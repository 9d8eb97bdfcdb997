// The sip plug-in's main class: recognises SIP on UDP and TCP (ports 5060
// and 5061 and any port) and over TLS on 5061, parses each connection with
// a SipDpi, predicts the media flows that SDP announces, and offers the
// other plug-ins its header rule store (kModuleSip, kIfaceKeyValueRules),
// its media-application registry (kModuleSip, kIfaceMediaApps) and its
// custom rules (kModuleSip, kIfaceCustomClassify, "customrule.SIP").
#pragma once

#include <cstdint>

#include "media_event.h"
#include "sip_dpi.h"
#include "sip_ids.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/lyx/map.h"
#include "zorv/lyx/string.h"
#include "zorv/lyx/vector.h"
#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "framework/module_ids.h"
#include "framework/sip/register_media_app.h"
#include "framework/tls/register_tls_event.h"
#include "framework/trie.h"
#include "framework/web/web_inspector.h"

namespace zorv {
namespace sip {

class SipInspector : public DeclaredPlugin<SipInspector, WebInspector<SipDpi>>, public IRegisterMediaApp {
 public:
  static constexpr const char* kMaxPersistKey = "sip.maxpersist";
  static constexpr const char* kCustomRuleKey = "customrule.SIP";
  static constexpr uint32_t kMediaRuleSeconds = 30;
  using SdpTrie = trie<int, char_traits_exact, 1>;

  static constexpr const char* kProtocols[] = {"SIP",     "RTP",  "RTCP",  "RTPAUDIO", "RTPVIDEO", "MAGICJAK",
                                               "VONAGE",  "TMOBILE", "SRTP", "SRTCP", "SRTPAUD",  "SRTPVID"};
  enum : uint32_t {
    kSip,
    kRtp,
    kRtcp,
    kRtpAudio,
    kRtpVideo,
    kMagicjak,
    kVonage,
    kTmobile,
    kSrtp,
    kSrtcp,
    kSrtpAudio,
    kSrtpVideo,
  };
  static constexpr uint32_t kModule = kModuleSip;
  static constexpr const char* kModuleName = "SIP";
  // What the first call refuses at once: a first line can only open with a
  // blank (skipped), the initial of a method or "SIP/" of a status line.
  // The refusal also gives up the name SIP where the port table gave it
  // (5060 and 5061): those ports' own rows carry no test, so their
  // connections are always called.
  static constexpr FirstDataTest kAnyPortFirstTest = FirstDataTest::Sizes(0).FirstBytes(
      '\t', '\n', '\r', ' ', 'A', 'B', 'C', 'I', 'M', 'N', 'O', 'P', 'R', 'S', 'U', 'Y');
  // Port 0 is any port.
  static constexpr PortRule<SipInspector> kPortRules[] = {
      {kTransportTcp, 5060},
      {kTransportUdp, 5060},
      {kTransportTcp, 5061},
      {kTransportUdp, 5061},
      {kTransportUdp, 0, {}, kPriorityDefault, &kAnyPortFirstTest},
      {kTransportTcp, 0, {}, kPriorityDefault, &kAnyPortFirstTest},
  };

  SipInspector();
  ~SipInspector() override;

  // The configuration's default and validators, the web and SDP
  // attributes and the serialization of kSipMediaEvent.
  static bool OnInitPlugin();
  // The max-persist listener and the rule store.
  bool OnInitThread();
  bool RegisterInterfaces();
  // The bind runs under the plug-in's memory sub-tag.
  void Initialize();
  // The TLS port callback, the MagicJack rule, the identifiers of the
  // media names and the attributes.
  void OnBind();
  void OnUnbind();

  uint16_t GetMemTag() const override { return 0; }

  // IRegisterMediaApp.
  bool Register(int32_t app_id, const lyx::string& media_type, int32_t media_id) override;
  void Unregister(int32_t app_id, const lyx::string& media_type) override;
  // The media label an application registered for the media name.
  bool FindMediaApp(int32_t app_id, const FlowString& media_name, int32_t* media_id) const;
  bool FindMediaApp(int32_t app_id, const char* media_name, uint64_t length, int32_t* media_id) const;

  // The rule for one predicted media flow on this thread, then (when the
  // address is single) the announcement, then the event for the others.
  void LearnMedia(const MediaEndpointEvent& media);
  bool AddMediaRule(const MediaEndpointEvent& media);
  // kSipMediaEvent from any thread.
  void OnSyncEvent(const void* payload, uint32_t size);
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("sip::SipInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<SipInspector> kEvents[] = {{kSipMediaEvent, EventCall<&SipInspector::OnSyncEvent>}};
  // The header rule store's event, whose handler is the store.
  static constexpr SyncEventId kClaimedEvents[] = {kSipRulesEvent};

  // The SDP attributes of one body: the whole body, then each subscribed
  // line type.
  void DispatchSdp(bool request, const KeyValueHeader& lines, const FlowString& bytes) const;
  bool SdpWanted() const;

  // Rule callbacks.
  InspectFn ClassifyTls;
  InspectFn ClassifyMagicjak;

  const SipProtocolIds& ids() const { return ids_; }
  uint32_t maxpersist() const { return maxpersist_; }
  uint64_t media_app_count() const { return media_apps_.size(); }

 private:
  static void OnConfigChange(void* object, const char* key, const char* previous, const char* value);
  // One pusher per (media, application, label) on this thread, so that the
  // rule this thread adds and the copy its own event brings back are one
  // rule of the store.
  SdpMediaPusher* PusherFor(const MediaEndpointEvent& media);

  using MediaMap = lyx::map<lyx::string, int32_t>;
  using AppMap = lyx::map<int32_t, MediaMap>;

  SdpTrie request_lines_;
  SdpTrie response_lines_;
  int32_t request_sdp_attr_ = 0;
  int32_t response_sdp_attr_ = 0;
  uint32_t maxpersist_ = 1;
  AppMap media_apps_;
  SipProtocolIds ids_;
  lyx::vector<lyx::intrusive_ptr<SdpMediaPusher>> pushers_;
  // The ip plug-in's store as the bind found it: the media rules go there.
  IpPortRuleStore* port_rules_ = nullptr;
  tls::IRegisterTlsEvent* tls_rules_ = nullptr;
  bool listening_ = false;
  bool ua_rule_ = false;
};

}  // namespace sip
}  // namespace zorv

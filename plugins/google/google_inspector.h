// The google plug-in's thread instance: names the company's web, mobile and
// chat services, each with its own protocol, by rules it installs in other
// plug-ins' stores.  It reads no payload of its own through Inspect:
//
// - the service rule table (google_rules.cpp): HTTP header, TLS name and
//   XMPP "to" rules whose members push one name or sub-classify a request
//   by its User-Agent and path;
// - the advertising and analytics hosts, credited through HttpPusher also to
//   the site the request's Referer names;
// - the chat relay sessions (google_talk_relay.cpp): the "/create_session"
//   answer of a relay server is read and its relays replicated to every
//   worker thread (kGoogleTalkRelayEvent), so that the media flows they
//   announce are named there;
// - learnt servers (google_learnt.cpp): the STUN, mobile push-message and
//   Helpouts servers named in DNS answers become IP and port rules with a
//   lifetime on every worker thread;
// - two any-port recognisers, the chat file transfer over UDP and the
//   relay's STUN requests, and the Hangouts media address ranges in the rtp
//   and rtcp stores.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/module_ids.h"
#include "framework/web/http_pusher.h"
#include "framework/web/web_dpi.h"
#include "google_ids.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"

namespace zorv::google {

class GoogleInspector : public DeclaredPlugin<GoogleInspector> {
 public:
  static constexpr const char* kProtocols[] = {
      "GOOGLE",   "GMAIL",    "GOOGERTH", "GOOGVIDO", "GOOGCNDR", "GOOGDOCS", "GOOGDESK", "GOOGTRAN", "GOOGANAL",
      "GOOGADS",  "GOOGAPIS", "GOOGSAFE", "GOOGAPP",  "PICASA",   "GOOGPLUS", "GOOGMAPS", "C2DM",     "GTALKGAD",
      "GTALK",    "GTALKFIL", "GTALKAUD", "GTALKVID", "GOOGPLAY", "ANDROID",  "GCM",      "GOOGHANG", "GOOGHELP"};
  enum : uint32_t {
    kGoogle, kGmail, kEarth, kVideo, kCalendar, kDocs, kDesktop, kTranslate, kAnalytics,
    kAds, kApis, kSafeBrowsing, kAppEngine, kPicasa, kPlus, kMaps, kC2dm, kTalkGadget,
    kTalk, kTalkFile, kTalkAudio, kTalkVideo, kPlay, kAndroid, kGcm, kHangouts, kHelpouts
  };
  // The XMPP domain store takes the chat domains ("to").
  static constexpr ServiceStoreId kThirdStore{kModuleXmpp, kIfaceKeyValueRules};

  // Lifetimes of the learnt rules, in seconds.
  static constexpr uint32_t kLearntServerSeconds = 300;
  static constexpr uint32_t kSessionUsernameSeconds = 30;
  // The UDP ports of the Hangouts media servers.
  static constexpr uint16_t kHangoutsFirstPort = 19302;
  static constexpr uint16_t kHangoutsLastPort = 19309;
  // The mobile push-message ports and the Helpouts port, TCP.
  static constexpr uint16_t kGcmPorts[] = {5228, 5229, 5230};
  static constexpr uint16_t kHelpoutsPort = 443;

  // The events' serialisation.
  static bool OnInitPlugin();
  // The advertising and analytics pushers; true even without memory for
  // them (the Referer members then push their name alone).
  bool OnInitThread();
  // The other plug-ins' names and the rules beyond the tables: the DNS
  // names, the Hangouts address ranges; removed again before the base's.
  void OnBind();
  void OnUnbind();

  // Not a rule member: kNoMatch.
  InspectFn Inspect;

  // ---- Service rule members (google_inspector.cpp) ----
  // The general hosts: GOOGERTH for the globe client's User-Agent, else by
  // a request's path GOOGHANG, GOOGMAPS or GOOGLE.  The connection's list
  // is cut back to HTTP first, so every request of a persistent connection
  // is named afresh; the few paths that lead to more requests keep this
  // member called for the connection (kKeep).
  InspectFn ClassifyGoogle;
  // GOOGERTH for the globe client, else GOOGMAPS.
  InspectFn ClassifyEarthOrMaps;
  // GOOGADS or GOOGANAL, then the Referer hand-off (kDone).
  InspectFn PushAdsByReferer;
  InspectFn PushAnalyticsByReferer;

  // ---- Chat relay sessions (google_talk_relay.cpp) ----
  // A session request of the chat client, the gadget and the calling
  // plug-in: the chat name pushed; for a "/create_session" request to a
  // relay of a connection followed after classification, a relay parser
  // reads the server's answer (kKeepFollow).  kDone otherwise.
  InspectFn InspectTalkSession;
  InspectFn InspectGadgetSession;
  InspectFn InspectPcpSession;
  // A GET of "/create_session..." to a host named "relay..." or given as
  // an address literal.
  static bool IsRelaySessionRequest(IWebParent& web);

  // ---- Learnt endpoints and media recognisers (google_learnt.cpp) ----
  // DNS answer members: the first (the Helpouts member: every) answer
  // address posted; kNoMatch, the DNS flow is not claimed.
  InspectFn PostMediaServer;
  InspectFn PostGcmServer;
  InspectFn PostHelpoutsServers;
  // The handlers on every worker thread: rules with a lifetime.
  void OnGcmServerEvent(const void* payload, uint32_t size);
  void OnMediaServerEvent(const void* payload, uint32_t size);
  void OnTalkRelayEvent(const void* payload, uint32_t size);
  void OnHelpoutsServersEvent(const void* payload, uint32_t size);
  // A file transfer of the chat client over UDP: GTALK GTALKFIL.
  InspectFn InspectTalkFileTransfer;
  // A STUN binding or allocate request of the relay protocol's old form
  // (no magic cookie): STUN GTALK.
  InspectFn InspectRelayMessage;

  // The identifiers of the other plug-ins' names (0 when not loaded).
  int32_t stun_id() const { return stun_id_; }
  int32_t http_id() const { return http_id_; }
  int32_t rtp_id() const { return rtp_id_; }
  int32_t rtcp_id() const { return rtcp_id_; }
  HttpPusher* ads_pusher() const { return ads_pusher_.get(); }
  HttpPusher* analytics_pusher() const { return analytics_pusher_.get(); }
  // For tests: run without the pushers, as when they could not be made.
  void DropPushers() {
    ads_pusher_.reset();
    analytics_pusher_.reset();
  }

  template <uint32_t I>
  static constexpr auto kPush = ServiceCallOf<GoogleInspector, &GoogleInspector::template PushNamed<I>>;

  // On TCP a relay message is one framed STUN binding (56 bytes) or
  // allocate (48) request behind its two-byte length, so 50 to 58 bytes
  // opening with 0.  (The file-transfer test waits for several datagrams:
  // no test.)
  static constexpr FirstDataTest kFirstDataTestRelayTcp = FirstDataTest::Sizes(50, 58).FirstBytes(0);
  static constexpr PortRule<GoogleInspector> kPortRules[] = {
      {kTransportUdp, 0, PortCall<&GoogleInspector::InspectTalkFileTransfer>},
      {kTransportTcp, 0, PortCall<&GoogleInspector::InspectRelayMessage>, kPriorityDefault, &kFirstDataTestRelayTcp},
  };

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("google::GoogleInspector::InitThread");
  static constexpr EventRow<GoogleInspector> kEvents[] = {
      {kGoogleTalkRelayEvent, EventCall<&GoogleInspector::OnTalkRelayEvent>,
       "Unable to register stun username sync event"},
      {kGoogleMediaServerEvent, EventCall<&GoogleInspector::OnMediaServerEvent>,
       "Unable to register media ip-port sync event"},
      {kGoogleGcmServerEvent, EventCall<&GoogleInspector::OnGcmServerEvent>,
       "Unable to register ip-port sync event for GCM"},
      {kGoogleHelpoutsServersEvent, EventCall<&GoogleInspector::OnHelpoutsServersEvent>,
       "Unable to register ip-port sync event for Helpouts"},
  };

  // The rules, defined in google_rules.cpp.
  static const ServiceRule<GoogleInspector> kServiceRules[];

 private:
  // The DNS names and the Hangouts ranges, added (true) or removed.
  void WalkFixedRules(bool add);
  // A relay parser for the session's answer, with the session's names;
  // kKeepFollow (kDone without memory).
  uint32_t FollowRelaySession(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, int32_t transport,
                              uint32_t application, int32_t media);

  lyx::intrusive_ptr<HttpPusher> analytics_pusher_;
  lyx::intrusive_ptr<HttpPusher> ads_pusher_;
  int32_t stun_id_ = 0;
  int32_t http_id_ = 0;
  int32_t rtp_id_ = 0;
  int32_t rtcp_id_ = 0;
  // The stores the bind found, so that the end removes only from those.
  KeyValueRuleStore* dns_store_ = nullptr;
  IpPortRuleStore* rtp_store_ = nullptr;
  IpPortRuleStore* rtcp_store_ = nullptr;
};

}  // namespace zorv::google

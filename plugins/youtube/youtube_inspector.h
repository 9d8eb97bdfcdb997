// The youtube plug-in's main class: names the video service's web pages,
// static content, embedded players, short links, video-delivery nodes and
// thumbnail hosts YOUTUBE by HTTP Host and Referer rules, TLS server names
// and the Referer of RTMP connect commands; publishes the URL parameters of
// its requests, Referers and Locations as "youtube.*" attributes; and learns
// the web front end's address from DNS answers (youtube_front_end.cpp).
#pragma once

#include <cstdint>

#include "youtube_ids.h"
#include "youtube_parameters.h"
#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "framework/module_ids.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/types.h"

namespace zorv::youtube {

class YouTubeInspector : public DeclaredPlugin<YouTubeInspector> {
 public:
  static constexpr const char* kProtocols[] = {"YOUTUBE"};

  // The attributes and the serialization of the front-end event.
  static bool OnInitPlugin();
  // The DNS name rule and the attributes, after the rule table; the DNS
  // store is not the table's third store (that is the RTMP one).
  void OnBind();
  void OnUnbind();

  // Not a rule member.
  InspectFn Inspect;

  // Rule members.
  InspectFn PushYoutube;
  InspectFn PushAndExtract;
  InspectFn CheckVideoHost;
  InspectFn CheckVideoServerName;
  InspectFn CheckImageServerName;
  InspectFn OnFrontEndAnswer;

  // Parent callbacks: later requests of the connection, and the response.
  InspectFn ExtractAttributes;
  InspectFn ExtractFromLocation;

  // HTTP, TLS and RTMP (the third store) rules.
  static constexpr ServiceStoreId kThirdStore{kModuleRtmp, kIfaceKeyValueRules};
  static const ServiceRule<YouTubeInspector> kServiceRules[];

  // The handler of the front-end event (kYoutubeFrontEndsEvent).
  void OnSyncEvent(const void* payload, uint32_t size);
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("YouTubeInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register YouTube sync event";
  static constexpr EventRow<YouTubeInspector> kEvents[] = {
      {kYoutubeFrontEndsEvent, EventCall<&YouTubeInspector::OnSyncEvent>}};
  // The subscription callback of every attribute; `context` is its row.
  static void OnSubscription(const char* name, int32_t old_id, int32_t new_id, void* context);

  int32_t ProtocolId() const { return protocol_id(); }
  const ParameterTrie& parameters() const { return parameters_; }

 private:
  void EditDnsRule(bool add);

  ParameterTrie parameters_;
  KeyValueRuleStore* dns_names_ = nullptr;
};

// The payload of kYoutubeFrontEndsEvent: the client that asked and the
// front end's address.
struct FrontEndEvent {
  IpAddr client;
  IpAddr server;
};
static_assert(sizeof(FrontEndEvent) == 32, "two addresses");

// Learnt front ends are claimed on this port for this long.
inline constexpr uint16_t kFrontEndPort = 443;
inline constexpr uint32_t kFrontEndSeconds = 90;
// The start of the front end's canonical name.
inline constexpr const char* kFrontEndFragment = "youtube-ui.l.";
inline constexpr const char* kFrontEndHost = "www.youtube.com";

// Posts kYoutubeFrontEndsEvent; false when nothing was posted (an address
// that cannot name one server, or no memory).
bool PostFrontEnd(const IpAddr& server, const IpAddr& client);

}  // namespace zorv::youtube

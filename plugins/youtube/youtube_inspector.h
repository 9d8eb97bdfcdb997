// The youtube plug-in's main class: names the video service's web pages,
// static content, embedded players, short links, video-delivery nodes and
// thumbnail hosts YOUTUBE by HTTP Host and Referer rules, TLS server names
// and the Referer of RTMP connect commands; publishes the URL parameters of
// its requests, Referers and Locations as "youtube.*" attributes; and learns
// the web front end's address from DNS answers (youtube_front_end.cpp).
#pragma once

#include <cstdint>

#include "youtube_parameters.h"
#include "zorv/key_value_rule_store.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"
#include "zorv/types.h"

namespace zorv::youtube {

class YouTubeInspector : public Inspector, public PluginImpl<YouTubeInspector> {
 public:
  bool InitThread();
  void Initialize();
  void ExitThread();

  // Not a rule member.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  // Rule members.
  uint32_t PushYoutube(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushAndExtract(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t CheckVideoHost(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t CheckVideoServerName(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t CheckImageServerName(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnFrontEndAnswer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Parent callbacks: later requests of the connection, and the response.
  uint32_t ExtractAttributes(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t ExtractFromLocation(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // The handler of the front-end event (94).
  void OnSyncEvent(const void* payload, uint32_t size);
  // The subscription callback of every attribute; `context` is its row.
  static void OnSubscription(const char* name, int32_t old_id, int32_t new_id, void* context);

  int32_t ProtocolId() const { return youtube_id_; }
  const ParameterTrie& parameters() const { return parameters_; }

 private:
  void EditDnsRule(bool add);

  int32_t youtube_id_ = 0;
  ParameterTrie parameters_;
  ServiceRuleStores stores_;
  KeyValueRuleStore* dns_names_ = nullptr;
};

// The payload of event 94: the client that asked and the front end's
// address.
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

// Posts event 94; false when nothing was posted (an address that cannot
// name one server, or no memory).
bool PostFrontEnd(const IpAddr& server, const IpAddr& client);

bool InitYouTubePlugin();

}  // namespace zorv::youtube

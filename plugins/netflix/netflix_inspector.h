// The netflix plug-in's thread instance: names the service's web hosts
// NETFLX and its video transfers NETFLX then NETFLXVD.  Video is told by
// the media extensions of a request URI, the headers the video servers
// answer with and the player's cross-domain policy file; the server found
// serving video is taught to every worker thread
// (kNetflixVideoServersEvent) as a Host rule on its address written as
// text, for a day.  The service's own web hosts go to an AutoReferer
// (kNetflixReferersEvent) that names the requests their pages cause on
// other hosts.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "framework/web/auto_referer.h"
#include "netflix_ids.h"

namespace zorv {
class IWebParent;
}

namespace zorv::netflix {

// The web parser behind a rule's parent; null for any other parent.
IWebParent* WebParentOf(ParentDpi* parent);

// The service's names the rules and checks are built from.
inline constexpr const char* kMainDomainRule = "*.netflix.com";
// Hosts of the service at the CDN that serves its video end in this.
inline constexpr const char kCdnVideoSuffix[] = "vo.llnwd.net";
inline constexpr uint64_t kCdnVideoSuffixLength = 12;
inline constexpr uint64_t kCdnHostMinLength = 20;
// The player page: "http://www.netflix.com/wiplayer?movieid=".
inline constexpr const char kPlayerPage[] = "http://www.netflix.com/wiplayer?movieid=";
inline constexpr uint64_t kPlayerPageLength = 40;
// "http://" + the movie host's label, and the main domain with its "/".
inline constexpr const char kMovieHostStart[] = "http://movies";
inline constexpr const char kMainDomainSlash[] = "netflix.com/";
// The attribute of the policy file that grants the service's subdomains.
inline constexpr const char kPolicyGrant[] = " uri=\"http://*.netflix.";
inline constexpr uint64_t kPolicyGrantLength = 23;

inline constexpr uint32_t kVideoServerSeconds = 86400;
inline constexpr uint32_t kRefererDepth = 1;
inline constexpr uint32_t kRefererSeconds = 25;

// Whether the URI's first '.' starts one of the media extensions (and at
// least 8 bytes remain from it).
bool IsVideoUri(const FlowString& uri);
// Whether a Referer value is a page of the player or of a movie host.
bool IsPlayerReferer(const FlowString& referer);
// The text of a learnt server's Host rule: a dotted quad for an IPv4
// address, otherwise eight four-digit groups.  `out` holds 40 bytes.
void WriteServerText(const IpAddr& address, char (&out)[40]);

class NetflixInspector : public DeclaredPlugin<NetflixInspector> {
 public:
  static constexpr const char* kProtocols[] = {"NETFLX", "NETFLXVD"};
  enum : uint32_t { kNetflix, kVideo };
  static constexpr SyncEventId kVideoServerEvent = kNetflixVideoServersEvent;
  static constexpr SyncEventId kRefererEvent = kNetflixReferersEvent;

  NetflixInspector() = default;
  ~NetflixInspector() override = default;

  // The serializations of kVideoServerEvent and kRefererEvent.
  static bool OnInitPlugin();
  // The AutoReferer and its Host rule, after the table's rules.
  void OnBind();
  void OnUnbind();

  // Pushes NETFLX unless it is the newest entry; always kDone.
  InspectFn Inspect;
  // NETFLX made current, then NETFLXVD appended; always kDone.
  InspectFn PushProtocolIds;
  // The service's hosts at its video CDN.
  InspectFn OnCdnHost;
  // A request for a media file, or an answer with the video servers'
  // headers: the server is learnt and the connection is video.
  InspectFn CheckVideoTransaction;
  // The player's request for the policy file (kMoreData when it is not
  // the player's, kKeep when the answer is awaited) and the answer
  // (kDone).
  InspectFn OnPolicyRequest;
  InspectFn OnPolicyResponse;
  // A request to a learnt server: video when its URI is.
  InspectFn OnLearntServer;

  // Posts kVideoServerEvent for a learnable server address; false when
  // nothing was posted.
  static bool PostVideoServer(const IpAddr& server);
  // kVideoServerEvent on every worker thread: the Host rule of the
  // server's text.
  void AddVideoServerRule(const void* payload, uint32_t size);

  // The 39 rules of the HTTP and TLS stores (netflix_rules.cpp).
  static const ServiceRule<NetflixInspector> kServiceRules[];
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("netflix::NetflixInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<NetflixInspector> kEvents[] = {
      {kVideoServerEvent, EventCall<&NetflixInspector::AddVideoServerRule>},
  };
  // The referer learner's event, whose handler is the AutoReferer.
  static constexpr SyncEventId kClaimedEvents[] = {kRefererEvent};

  int32_t netflix_id() const { return protocol_id(kNetflix); }
  int32_t video_id() const { return protocol_id(kVideo); }
  AutoReferer* referer() const { return referer_.get(); }

 private:
  uint32_t CheckPolicy(ParentDpi* parent, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, uint32_t no_match);

  lyx::intrusive_ptr<AutoReferer> referer_;
  // The HTTP header store that holds the AutoReferer's rule.
  KeyValueRuleStore* referer_store_ = nullptr;
};

}  // namespace zorv::netflix

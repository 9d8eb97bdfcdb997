// The netflix plug-in's thread instance: names the service's web hosts
// NETFLX and its video transfers NETFLX then NETFLXVD.  Video is told by
// the media extensions of a request URI, the headers the video servers
// answer with and the player's cross-domain policy file; the server found
// serving video is taught to every worker thread (event 43) as a Host rule
// on its address written as text, for a day.  The service's own web hosts
// go to an AutoReferer (event 44) that names the requests their pages
// cause on other hosts.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"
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

class NetflixInspector : public Inspector, public PluginImpl<NetflixInspector> {
 public:
  static constexpr SyncEventId kVideoServerEvent = kNetflixVideoServersEvent;
  static constexpr SyncEventId kRefererEvent = kNetflixReferersEvent;

  NetflixInspector() = default;
  ~NetflixInspector() override = default;

  // Registers the handler of event 43.
  bool InitThread();
  // The table's rules, the AutoReferer and its Host rule.
  void Initialize();
  void ExitThread();

  // Pushes NETFLX unless it is the newest entry; always 0x80.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // NETFLX made current, then NETFLXVD appended; always 0x80.
  uint32_t PushProtocolIds(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The service's hosts at its video CDN.
  uint32_t OnCdnHost(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // A request for a media file, or an answer with the video servers'
  // headers: the server is learnt and the connection is video.
  uint32_t CheckVideoTransaction(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The player's request for the policy file (1 when it is not the
  // player's, 2 when the answer is awaited) and the answer (0x80).
  uint32_t OnPolicyRequest(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnPolicyResponse(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // A request to a learnt server: video when its URI is.
  uint32_t OnLearntServer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Posts event 43 for a learnable server address; false when nothing
  // was posted.
  static bool PostVideoServer(const IpAddr& server);
  // Event 43 on every worker thread: the Host rule of the server's text.
  void AddVideoServerRule(const void* payload, uint32_t size);

  int32_t netflix_id() const { return netflix_id_; }
  int32_t video_id() const { return video_id_; }
  AutoReferer* referer() const { return referer_.get(); }

 private:
  uint32_t CheckPolicy(ParentDpi* parent, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, uint32_t no_match);

  int32_t netflix_id_ = 0;
  int32_t video_id_ = 0;
  lyx::intrusive_ptr<AutoReferer> referer_;
  ServiceRuleStores stores_;
};

// The 39 rules of the HTTP and TLS stores.
extern const ServiceRule<NetflixInspector> kNetflixRules[];

bool InitNetflixPlugin();

}  // namespace zorv::netflix

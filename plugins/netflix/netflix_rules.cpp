// The service's HTTP and TLS rules, in the order they go in.
#include "netflix_inspector.h"

namespace zorv::netflix {

namespace {

using N = NetflixInspector;
constexpr auto kPush = ServiceCall<&N::Inspect>;
constexpr auto kPushVideo = ServiceCall<&N::PushProtocolIds>;
constexpr auto kCheck = ServiceCall<&N::CheckVideoTransaction>;

}  // namespace

const ServiceRule<NetflixInspector> NetflixInspector::kServiceRules[] = {
    // Video hosts at the CDN, checked for the CDN's video suffix.
    {StoreHttp, "Host", "netflix-*", ServiceCall<&N::OnCdnHost>, kPriorityWeak},
    // Image and video delivery.
    {StoreHttp, "Host", "*.nflximg.com.edgesuite.net", kPushVideo, kPriorityDefault},
    {StoreHttp, "Host", "*.cdn.nflximg.com", kPushVideo, kPriorityDefault},
    {StoreHttp, "Host", "*.nflxvideo.net", kPushVideo, kPriorityDefault},
    // The devices' players.
    {StoreHttp, "User-Agent", "netflix-*", kCheck, kPriorityDefault},
    {StoreHttp, "X-Device", "* NFANDROID1", kCheck, kPriorityDefault},
    {StoreHttp, "X-TCP-Info", "snd_wscale=*", kCheck, kPriorityDefault},
    // The browser player's policy file.
    {StoreHttp, "GET", "/clientaccesspolicy.xml", ServiceCall<&N::OnPolicyRequest>, kPriorityWeak},
    // Country sites.
    {StoreHttp, "Host", "*.netflix.ca", kPush, kPriorityDefault},
    {StoreHttp, "Host", "*.netflix.co.uk", kPush, kPriorityDefault},
    {StoreHttp, "Host", "*.netflix.ie", kPush, kPriorityDefault},
    {StoreHttp, "Host", "*.netflix.com.br", kPush, kPriorityDefault},
    {StoreHttp, "Host", "*.netflix.se", kPush, kPriorityDefault},
    {StoreHttp, "Host", "netflix.se", kPush, kPriorityDefault},
    {StoreHttp, "Host", "*.netflix.dk", kPush, kPriorityDefault},
    {StoreHttp, "Host", "netflix.dk", kPush, kPriorityDefault},
    {StoreHttp, "Host", "*.netflix.no", kPush, kPriorityDefault},
    {StoreHttp, "Host", "netflix.no", kPush, kPriorityDefault},
    {StoreHttp, "Host", "*.netflix.fi", kPush, kPriorityDefault},
    {StoreHttp, "Host", "netflix.fi", kPush, kPriorityDefault},
    // Network, extension and image domains.
    {StoreHttp | StoreTls, "Host", "*.netflix.net", kPush, kPriorityDefault},
    {StoreHttp, "Host", "*.nflxext.com", kPush, kPriorityDefault},
    {StoreHttp, "Host", "*.nflximg.com", kPush, kPriorityDefault},
    // The artwork domain the service's pages use today, beside the image
    // domain of the rows above.
    {StoreHttp, "Host", "*.nflxso.net", kPush, kPriorityDefault},
    // Hosts of the main domain.
    {StoreHttp, "Host", "ca.movies.netflix.com", kPush, kPriorityDefault},
    {StoreHttp, "Host", "signup.netflix.com", kPush, kPriorityDefault},
    {StoreHttp, "Host", "movies.netflix.com", kPush, kPriorityDefault},
    {StoreHttp, "Host", "netflix.com", kPush, kPriorityDefault},
    {StoreHttp, "Host", "account.netflix.com", kPush, kPriorityDefault},
    {StoreHttp, "Host", "www.netflix.com", kPush, kPriorityDefault},
    // Pages of those hosts refer to the rest.
    {StoreHttp, "Referer", "http://ca.movies.netflix.com/*", kPush, kPriorityDefault},
    {StoreHttp, "Referer", "http://signup.netflix.com/*", kPush, kPriorityDefault},
    {StoreHttp, "Referer", "http://movies.netflix.com/*", kPush, kPriorityDefault},
    // The player pages of the numbered movie hosts.
    {StoreHttp, "Referer", "http://movies1.netflix.com/wiplayer?movieid=*", kCheck, kPriorityDefault},
    {StoreHttp, "Referer", "http://movies2.netflix.com/wiplayer?movieid=*", kCheck, kPriorityDefault},
    {StoreHttp, "Referer", "http://movies3.netflix.com/wiplayer?movieid=*", kCheck, kPriorityDefault},
    {StoreHttp, "Referer", "http://account.netflix.com/*", kPush, kPriorityDefault},
    {StoreHttp, "Referer", "http://www.netflix.com/*", kPush, kPriorityDefault},
    // TLS names.
    {StoreTls, "Host", "netflix.hs.llnwd.net", kPush, kPriorityDefault},
    {StoreTls, "Host", "*.netflix.com", kPush, kPriorityDefault},
    ServiceRuleEnd<NetflixInspector>(),
};

static_assert(sizeof(NetflixInspector::kServiceRules) / sizeof(NetflixInspector::kServiceRules[0]) == 41,
              "40 rules and the end row");

}  // namespace zorv::netflix

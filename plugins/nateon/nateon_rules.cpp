// The web, TLS and SIP rules of NateOn, its portal (SK Communications),
// the portal's video service and the Cyworld social network.
#include "nateon_inspector.h"

namespace zorv {
namespace {

using N = NateonInspector;
constexpr uint32_t kHostAndSubdomains = StoreHttp | AlsoSubdomains;
constexpr ServiceCallback<N> kPushNate = ServiceCall<&N::PushNate>;
constexpr ServiceCallback<N> kPushVideo = ServiceCall<&N::PushNateVideo>;
constexpr ServiceCallback<N> kPushNateon = ServiceCall<&N::PushNateon>;
constexpr ServiceCallback<N> kPushCyworld = ServiceCall<&N::PushCyworld>;

}  // namespace

const ServiceRule<NateonInspector> NateonInspector::kServiceRules[] = {
    // The portal.
    {kHostAndSubdomains, "Host", "nate.com", kPushNate},
    {kHostAndSubdomains, "Host", "nateimg.co.kr", kPushNate},
    {kHostAndSubdomains, "Host", "empas.com", kPushNate},
    {kHostAndSubdomains, "Host", "egloos.com", kPushNate},
    {kHostAndSubdomains, "Host", "skcomms.co.kr", kPushNate},
    // The video service's content delivery.
    {StoreHttp, "Host", "*.nate.gscdn.com", kPushVideo},
    {StoreHttp, "User-Agent", "NateCartoon/*", kPushNate, kPriorityWeak},
    {StoreHttp, "User-Agent", "Nate/*", kPushNate, kPriorityWeak},
    {StoreHttp, "User-Agent", "NateOn*", kPushNateon, kPriorityWeak},
    {StoreHttp, "User-Agent", "NateVideo/*", kPushVideo, kPriorityWeak},
    // The social network.
    {kHostAndSubdomains, "Host", "cyworld.com", kPushCyworld},
    {kHostAndSubdomains, "Host", "cyworld.co.kr", kPushCyworld},
    {kHostAndSubdomains, "Host", "cymera.com", kPushCyworld},
    {kHostAndSubdomains, "Host", "cyimg.com", kPushCyworld},
    {StoreHttp, "User-Agent", "Cymera/*", kPushCyworld, kPriorityWeak},
    {StoreHttp, "User-Agent", "Cyworld/*", kPushCyworld, kPriorityWeak},
    {StoreHttp, "User-Agent", "GlobalCyworld/*", kPushCyworld, kPriorityWeak},
    {StoreHttp, "User-Agent", "CyStar/*", kPushCyworld, kPriorityWeak},
    // TLS server names: the portal's and the social network's main domain.
    {StoreTls, "Host", "*.nate.com", kPushNate},
    {StoreTls, "Host", "*.cyworld.com", kPushCyworld},
    // The messenger's SIP client.
    {StoreThird, "User-Agent", "NateOn *", kPushNateon},
    ServiceRuleEnd<NateonInspector>(),
};

}  // namespace zorv

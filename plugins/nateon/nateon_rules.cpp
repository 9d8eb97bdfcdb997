// The web, TLS and SIP rules of NateOn, its portal (SK Communications),
// the portal's video service and the Cyworld social network.
#include "nateon_inspector.h"

namespace zorv {
namespace {

using N = NateonInspector;
constexpr uint32_t kHostAndSubdomains = StoreHttp | AlsoSubdomains;
constexpr ServiceCallback<N> kNate = ServiceCall<&N::PushNate>;
constexpr ServiceCallback<N> kVideo = ServiceCall<&N::PushNateVideo>;
constexpr ServiceCallback<N> kNateon = ServiceCall<&N::PushNateon>;
constexpr ServiceCallback<N> kCyworld = ServiceCall<&N::PushCyworld>;

}  // namespace

const ServiceRule<NateonInspector> kNateonServiceRules[] = {
    // The portal.
    {kHostAndSubdomains, "Host", "nate.com", kNate},
    {kHostAndSubdomains, "Host", "nateimg.co.kr", kNate},
    {kHostAndSubdomains, "Host", "empas.com", kNate},
    {kHostAndSubdomains, "Host", "egloos.com", kNate},
    {kHostAndSubdomains, "Host", "skcomms.co.kr", kNate},
    // The video service's content delivery.
    {StoreHttp, "Host", "*.nate.gscdn.com", kVideo},
    {StoreHttp, "User-Agent", "NateCartoon/*", kNate, kPriorityWeak},
    {StoreHttp, "User-Agent", "Nate/*", kNate, kPriorityWeak},
    {StoreHttp, "User-Agent", "NateOn*", kNateon, kPriorityWeak},
    {StoreHttp, "User-Agent", "NateVideo/*", kVideo, kPriorityWeak},
    // The social network.
    {kHostAndSubdomains, "Host", "cyworld.com", kCyworld},
    {kHostAndSubdomains, "Host", "cyworld.co.kr", kCyworld},
    {kHostAndSubdomains, "Host", "cymera.com", kCyworld},
    {kHostAndSubdomains, "Host", "cyimg.com", kCyworld},
    {StoreHttp, "User-Agent", "Cymera/*", kCyworld, kPriorityWeak},
    {StoreHttp, "User-Agent", "Cyworld/*", kCyworld, kPriorityWeak},
    {StoreHttp, "User-Agent", "GlobalCyworld/*", kCyworld, kPriorityWeak},
    {StoreHttp, "User-Agent", "CyStar/*", kCyworld, kPriorityWeak},
    // TLS server names: the portal's and the social network's main domain.
    {StoreTls, "Host", "*.nate.com", kNate},
    {StoreTls, "Host", "*.cyworld.com", kCyworld},
    // The messenger's SIP client.
    {StoreThird, "User-Agent", "NateOn *", kNateon},
    ServiceRuleEnd<NateonInspector>(),
};

}  // namespace zorv

// The portal's HTTP and TLS rules, in the order they go in.
#include "sina_inspector.h"

namespace zorv {

namespace {

using S = SinaInspector;
constexpr auto kPush = ServiceCallOf<S, &S::PushProtocolId>;
constexpr auto kPushVideo = ServiceCall<&S::PushSinaAndVideo>;

}  // namespace

const ServiceRule<SinaInspector> SinaInspector::kServiceRules[] = {
    // The portal's domains: the mainland, international, mobile and network
    // domains, its image, script and edge hosts, its application cloud and
    // its Hong Kong and Taiwan portals.
    {StoreHttp, "Host", "*.sina.com.cn", kPush},
    {StoreHttp, "Host", "*.sina.com", kPush},
    {StoreHttp, "Host", "*.sina.cn", kPush},
    {StoreHttp, "Host", "*.sina.net", kPush},
    {StoreHttp, "Host", "*.sinaimg.cn", kPush},
    {StoreHttp, "Host", "*.sinajs.cn", kPush},
    {StoreHttp, "Host", "*.sinaedge.com", kPush},
    {StoreHttp, "Host", "*.sinaapp.com", kPush},
    {StoreHttp, "Host", "*.sinacloud.com", kPush},
    {StoreHttp, "Host", "*.sina.com.hk", kPush},
    {StoreHttp, "Host", "*.sina.com.tw", kPush},
    // Bare domains, and the finance and video hosts.
    {StoreHttp, "Host", "sina.com.cn", kPush},
    {StoreHttp, "Host", "sina.com", kPush},
    {StoreHttp, "Host", "sina.cn", kPush},
    {StoreHttp, "Host", "sinaimg.cn", kPush},
    {StoreHttp, "Host", "finance.sina.com.cn", kPush},
    {StoreHttp, "Host", "video.sina.com.cn", kPush},
    // The portal's front pages, and the music site's pages.
    {StoreHttp, "Referer", "*.sina.com.cn/", kPush},
    {StoreHttp, "Referer", "http://music.sina.com.cn*", kPush},
    // The media clients mark their requests.
    {StoreHttp, "X-Requester", "*", kPushVideo},
    // TLS names of the mainland domain.
    {StoreTls, "Host", "*.sina.com.cn", kPush},
    ServiceRuleEnd<SinaInspector>(),
};

}  // namespace zorv

// The services' HTTP, TLS and SIP rules, in the order they go in.
#include "apple_inspector.h"

namespace zorv {

namespace {

using A = AppleInspector;
constexpr auto kPushApple = PushName<A, A::kApple>;
constexpr auto kPushItunes = PushName<A, A::kItunes>;
constexpr auto kPushApns = PushName<A, A::kApns>;
constexpr auto kPushIcloud = PushName<A, A::kIcloud>;
constexpr auto kPushUpdate = PushName<A, A::kUpdate>;
constexpr auto kPushFacetime = PushName<A, A::kFacetime>;
constexpr auto kPushMaps = PushName<A, A::kMaps>;
constexpr uint32_t StoreSip = A::StoreSip;
constexpr Priority kWeak = kPriorityWeak;

}  // namespace

const ServiceRule<AppleInspector> AppleInspector::kServiceRules[] = {
    // The web sites: the main and the Chinese domains, the delivery and
    // image hosts, a Host with the port written out, and pages of the site
    // and of the online store.
    {StoreHttp | StoreTls, "Host", "*.apple.com", kPushApple},
    {StoreHttp | StoreTls, "Host", "*.apple.com.cn", kPushApple},
    {StoreHttp | StoreTls, "Host", "*.cdn-apple.com", kPushApple},
    {StoreHttp | StoreTls, "Host", "*.aaplimg.com", kPushApple},
    {StoreHttp, "Host", "*.apple.com:80", kPushApple},
    {StoreHttp, "Referer", "http://www.apple.com/*", kPushApple},
    {StoreHttp, "Referer", "http://store.apple.com/*", kPushApple},
    // Push notifications.
    {StoreTls, "Host", "*.push.apple.com", kPushApns, kWeak},
    // The media store: its client, its hosts, its static content (also as
    // a TLS name written with the root's dot) and its media downloads.
    {StoreHttp, "User-Agent", "iTunes*", kPushItunes, kWeak},
    {StoreHttp, "Host", "*.itunes.apple.com", kPushItunes, kWeak},
    {StoreHttp, "Host", "itunes.apple.com", kPushItunes, kWeak},
    {StoreTls, "Host", "*.itunes.apple.com", kPushItunes, kWeak},
    {StoreTls, "Host", "itunes.apple.com", kPushItunes, kWeak},
    {StoreHttp | StoreTls, "Host", "*.mzstatic.com", kPushItunes},
    {StoreTls, "Host", "*.mzstatic.com.", kPushItunes},
    {StoreHttp, "Host", "*.phobos.apple.com", kPushItunes},
    // The cloud: its own hosts, its accounts at the blob storage, and its
    // buckets at the object storage.
    {StoreTls, "Host", "*.icloud.com", kPushIcloud, kWeak},
    {StoreTls, "Host", "*.blob.core.windows.net", ServiceCall<&A::InspectStorageServerName>, kWeak},
    {StoreHttp, "Host", "*.blob.core.windows.net", ServiceCall<&A::InspectStorageHost>, kWeak},
    {StoreTls, "Host", "*-00001.s3-external-1.amazonaws.com", kPushIcloud},
    {StoreTls, "Host", "*-00001.s3.amazonaws.com", kPushIcloud},
    // Software updates.
    {StoreHttp, "Host", "swscan.apple.com", kPushUpdate},
    {StoreHttp, "Host", "swcdn.apple.com", kPushUpdate},
    {StoreHttp, "Host", "swdist.apple.com", kPushUpdate},
    // The call client's signalling over SIP.
    {StoreSip, "User-Agent", "Viceroy*", kPushFacetime},
    // The maps client.
    {StoreHttp, "User-Agent", "com.apple.Maps*", kPushMaps, kWeak},
    {StoreHttp, "User-Agent", "Maps/*", ServiceCall<&A::InspectMapsClient>, kWeak},
    ServiceRuleEnd<AppleInspector>(),
};

}  // namespace zorv

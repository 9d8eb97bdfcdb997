// The services' HTTP, TLS and SIP rules, in the order they go in.
#include "apple_inspector.h"

namespace zorv {

namespace {

using A = AppleInspector;
constexpr uint32_t StoreSip = A::StoreSip;
constexpr Priority kWeak = kPriorityWeak;

}  // namespace

const ServiceRule<AppleInspector> AppleInspector::kServiceRules[] = {
    // The web sites: the main and the Chinese domains, the delivery and
    // image hosts, a Host with the port written out, and pages of the site
    // and of the online store.
    {StoreHttp | StoreTls, "Host", "*.apple.com", PushName<A, A::kApple>},
    {StoreHttp | StoreTls, "Host", "*.apple.com.cn", PushName<A, A::kApple>},
    {StoreHttp | StoreTls, "Host", "*.cdn-apple.com", PushName<A, A::kApple>},
    {StoreHttp | StoreTls, "Host", "*.aaplimg.com", PushName<A, A::kApple>},
    {StoreHttp, "Host", "*.apple.com:80", PushName<A, A::kApple>},
    {StoreHttp, "Referer", "http://www.apple.com/*", PushName<A, A::kApple>},
    {StoreHttp, "Referer", "http://store.apple.com/*", PushName<A, A::kApple>},
    // Push notifications.
    {StoreTls, "Host", "*.push.apple.com", PushName<A, A::kApns>, kWeak},
    // The media store: its client, its hosts, its static content (also as
    // a TLS name written with the root's dot) and its media downloads.
    {StoreHttp, "User-Agent", "iTunes*", PushName<A, A::kItunes>, kWeak},
    {StoreHttp, "Host", "*.itunes.apple.com", PushName<A, A::kItunes>, kWeak},
    {StoreHttp, "Host", "itunes.apple.com", PushName<A, A::kItunes>, kWeak},
    {StoreTls, "Host", "*.itunes.apple.com", PushName<A, A::kItunes>, kWeak},
    {StoreTls, "Host", "itunes.apple.com", PushName<A, A::kItunes>, kWeak},
    {StoreHttp | StoreTls, "Host", "*.mzstatic.com", PushName<A, A::kItunes>},
    {StoreTls, "Host", "*.mzstatic.com.", PushName<A, A::kItunes>},
    {StoreHttp, "Host", "*.phobos.apple.com", PushName<A, A::kItunes>},
    // The cloud: its own hosts, its accounts at the blob storage, and its
    // buckets at the object storage.
    {StoreTls, "Host", "*.icloud.com", PushName<A, A::kIcloud>, kWeak},
    {StoreTls, "Host", "*.blob.core.windows.net", ServiceCall<&A::InspectStorageServerName>, kWeak},
    {StoreHttp, "Host", "*.blob.core.windows.net", ServiceCall<&A::InspectStorageHost>, kWeak},
    {StoreTls, "Host", "*-00001.s3-external-1.amazonaws.com", PushName<A, A::kIcloud>},
    {StoreTls, "Host", "*-00001.s3.amazonaws.com", PushName<A, A::kIcloud>},
    // Software updates.
    {StoreHttp, "Host", "swscan.apple.com", PushName<A, A::kUpdate>},
    {StoreHttp, "Host", "swcdn.apple.com", PushName<A, A::kUpdate>},
    {StoreHttp, "Host", "swdist.apple.com", PushName<A, A::kUpdate>},
    // The call client's signalling over SIP.
    {StoreSip, "User-Agent", "Viceroy*", PushName<A, A::kFacetime>},
    // The maps client.
    {StoreHttp, "User-Agent", "com.apple.Maps*", PushName<A, A::kMaps>, kWeak},
    {StoreHttp, "User-Agent", "Maps/*", ServiceCall<&A::InspectMapsClient>, kWeak},
    ServiceRuleEnd<AppleInspector>(),
};

}  // namespace zorv

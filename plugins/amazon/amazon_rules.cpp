// What the amazon plug-in installs at bind, one row per pattern (the rows
// with AlsoSubdomains install the name as written and its sub-domains).
#include "amazon_inspector.h"

namespace zorv::amazon {

using A = AmazonInspector;

const ServiceRule<A> A::kServiceRules[] = {
    // The storefronts of nine countries, on HTTP by name and sub-domains.
    {StoreHttp | AlsoSubdomains, "Host", "amazon.com", kPushStore},
    {StoreHttp | AlsoSubdomains, "Host", "amazon.co.uk", kPushStore},
    {StoreHttp | AlsoSubdomains, "Host", "amazon.de", kPushStore},
    {StoreHttp | AlsoSubdomains, "Host", "amazon.fr", kPushStore},
    {StoreHttp | AlsoSubdomains, "Host", "amazon.co.jp", kPushStore},
    {StoreHttp | AlsoSubdomains, "Host", "amazon.ca", kPushStore},
    {StoreHttp | AlsoSubdomains, "Host", "amazon.cn", kPushStore},
    {StoreHttp | AlsoSubdomains, "Host", "amazon.it", kPushStore},
    {StoreHttp | AlsoSubdomains, "Host", "amazon.es", kPushStore},
    // Their image servers, plain and secure.
    {StoreHttp, "Host", "*.images-amazon.com", kPushStore},
    {StoreHttp, "Host", "*.ssl-images-amazon.com", kPushStore},
    // The cloud web services and the content delivery network.
    {StoreHttp | AlsoSubdomains, "Host", "amazonaws.com", kWebServicesCall, kPrioritySites},
    {StoreHttp | AlsoSubdomains, "Host", "cloudfront.net", kWebServicesCall, kPrioritySites},
    // The video service's hosts: its MP4 host at Akamai, its web site (served
    // through CloudFront) and its delivery domain, whose names front the
    // CDNs it streams from.
    {StoreHttp, "Host", "avodmp4s3ww-a.akamaihd.net", kPushVideo},
    {StoreHttp, "Host", "www.primevideo.com", kPushVideo},
    {StoreHttp, "Host", "*.aiv-cdn.net", kPushVideo},
    // Requests from the main storefront's video pages.
    {StoreHttp, "Referer", "http://www.amazon.com/Instant-Video/*", kPushVideo, kPriorityWeak},
    {StoreHttp, "Referer", "http://www.amazon.com/Prime-Instant-Video/*", kPushVideo, kPriorityWeak},
    {StoreHttp, "Referer", "http://www.amazon.com/Shop-Instant-Video/*", kPushVideo, kPriorityWeak},
    {StoreHttp, "Referer", "http://www.amazon.com/Prime-Movies/*", kPushVideo, kPriorityWeak},
    // The download client, which fetches through Limelight's downloader.
    {StoreHttp, "User-Agent", "LLNWDOWNLOAD*", kPushDownloadClient, kPriorityWeak},
    // TLS: the storefronts and the secure image servers ...
    {StoreTls, "Host", "*.amazon.com", kPushStore},
    {StoreTls, "Host", "*.amazon.co.uk", kPushStore},
    {StoreTls, "Host", "*.amazon.de", kPushStore},
    {StoreTls, "Host", "*.amazon.fr", kPushStore},
    {StoreTls, "Host", "*.amazon.co.jp", kPushStore},
    {StoreTls, "Host", "*.amazon.ca", kPushStore},
    {StoreTls, "Host", "*.amazon.cn", kPushStore},
    {StoreTls, "Host", "*.amazon.it", kPushStore},
    {StoreTls, "Host", "*.amazon.es", kPushStore},
    {StoreTls, "Host", "*.ssl-images-amazon.com", kPushStore},
    // ... the web services and the delivery network ...
    {StoreTls, "Host", "*.amazonaws.com", kWebServicesCall, kPrioritySites},
    {StoreTls, "Host", "*.cloudfront.net", kWebServicesCall, kPrioritySites},
    // ... and the video service's web site.
    {StoreTls, "Host", "www.primevideo.com", kPushVideo},
    // DNS: the video service's streaming host; its answers teach the servers.
    {StoreThird, kDnsNameKey, "avodmp4s3ww-a.akamaihd.net", ServiceCall<&A::OnVideoDnsAnswer>},
    ServiceRuleEnd<A>(),
};

}  // namespace zorv::amazon

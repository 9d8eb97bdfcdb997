// What the akamai plug-in installs in the HTTP header and TLS name stores
// at bind, all at the content-delivery priority (rows with AlsoSubdomains
// install the domain as written, then its sub-domains).
#include "akamai_inspector.h"

namespace zorv {

namespace {
using A = AkamaiInspector;
constexpr auto kPush = ServiceCallOf<A, &A::AppendProtocolId>;
constexpr auto kCdn = ServiceCall<&A::PushCdn>;
constexpr auto kPushNetSession = ServiceCall<&A::PushNetSession>;
constexpr uint32_t kDomain = StoreHttp | AlsoSubdomains;
constexpr uint32_t kTlsDomain = StoreTls | AlsoSubdomains;
}  // namespace

const ServiceRule<A> A::kServiceRules[] = {
    // The company's sites and the network's platform and edge domains.
    {kDomain, "Host", "akamai.com", kPush, kPrioritySites},
    {kDomain, "Host", "akamaitechnologies.com", kPush, kPrioritySites},
    {kDomain, "Host", "akamaitech.net", kPush, kPrioritySites},
    {kDomain, "Host", "akamaiedge.net", kPush, kPrioritySites},
    {kDomain, "Host", "edgekey.net", kPush, kPrioritySites},
    // The delivery domains that pages embed: credited to the referring site.
    {kDomain, "Host", "akamai.net", kCdn, kPrioritySites},
    {kDomain, "Host", "akamaihd.net", kCdn, kPrioritySites},
    {kDomain, "Host", "akamaized.net", kCdn, kPrioritySites},
    {kDomain, "Host", "edgesuite.net", kCdn, kPrioritySites},
    {kDomain, "Host", "akamaistream.net", kCdn, kPrioritySites},
    // The NetSession client and download manager.
    {StoreHttp, "User-Agent", "Akamai NetSession*", kPushNetSession, kPrioritySites},
    {StoreHttp, "User-Agent", "AkamaiDLM", kPushNetSession, kPrioritySites},
    {StoreHttp, "X-Akamai-Request-ID", "*", kPushNetSession, kPrioritySites},
    {StoreHttp, "x-netsession-clientversion", "*", kPushNetSession, kPrioritySites},
    // Servers: the NetSession server, and the network's edge servers, which
    // answer for every site the network delivers and so name AKAMAI alone.
    {StoreHttp, "Server", "Akamai NetSession Server", kPushNetSession, kPrioritySites},
    {StoreHttp, "Server", "AkamaiGHost", kPush, kPrioritySites},
    // TLS names of the delivery domains.
    {kTlsDomain, "Host", "akamai.net", kPush, kPrioritySites},
    {kTlsDomain, "Host", "akamaihd.net", kPush, kPrioritySites},
    {kTlsDomain, "Host", "akamaized.net", kPush, kPrioritySites},
    ServiceRuleEnd<A>(),
};

}  // namespace zorv

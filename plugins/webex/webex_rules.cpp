// The web and TLS rules: the service's user agent and domains.  The main
// domain's subdomains go through the sharing-name test on TLS.
#include "webex_inspector.h"

namespace zorv::webex {

namespace {

constexpr auto kWebex = ServiceCall<&WebexInspector::PushWebex>;
constexpr auto kShare = ServiceCall<&WebexInspector::InspectShareTls>;

}  // namespace

const ServiceRule<WebexInspector> kWebexRules[] = {
    {StoreHttp, "User-Agent", "Webex", kWebex},
    // The main web domain, the API domain and the static-content domain.
    {StoreHttp, "Host", "webex.com", kWebex},
    {StoreHttp, "Host", "*.webex.com", kWebex},
    {StoreHttp, "Host", "wbx2.com", kWebex},
    {StoreHttp, "Host", "*.wbx2.com", kWebex},
    {StoreHttp, "Host", "webexcontent.com", kWebex},
    {StoreHttp, "Host", "*.webexcontent.com", kWebex},
    // TLS server and certificate names.
    {StoreTls, "Host", "webex.com", kWebex},
    {StoreTls, "Host", "*.webex.com", kShare},
    {StoreTls, "Host", "wbx2.com", kWebex},
    {StoreTls, "Host", "*.wbx2.com", kWebex},
    {StoreTls, "Host", "*.ciscospark.com", kWebex},
    ServiceRuleEnd<WebexInspector>(),
};

static_assert(sizeof kWebexRules / sizeof kWebexRules[0] == 13, "12 rows and the end row");

}  // namespace zorv::webex

// The web and TLS rules: the service's user agent and domains.  The main
// domain's subdomains go through the sharing-name test on TLS.
#include "webex_inspector.h"

namespace zorv::webex {

namespace {

constexpr auto kPushWebex = ServiceCall<&WebexInspector::PushWebex>;
constexpr auto kShareTest = ServiceCall<&WebexInspector::InspectShareTls>;

}  // namespace

const ServiceRule<WebexInspector> WebexInspector::kServiceRules[] = {
    {StoreHttp, "User-Agent", "Webex", kPushWebex},
    // The main web domain, the API domain and the static-content domain.
    {StoreHttp, "Host", "webex.com", kPushWebex},
    {StoreHttp, "Host", "*.webex.com", kPushWebex},
    {StoreHttp, "Host", "wbx2.com", kPushWebex},
    {StoreHttp, "Host", "*.wbx2.com", kPushWebex},
    {StoreHttp, "Host", "webexcontent.com", kPushWebex},
    {StoreHttp, "Host", "*.webexcontent.com", kPushWebex},
    // TLS server and certificate names.
    {StoreTls, "Host", "webex.com", kPushWebex},
    {StoreTls, "Host", "*.webex.com", kShareTest},
    {StoreTls, "Host", "wbx2.com", kPushWebex},
    {StoreTls, "Host", "*.wbx2.com", kPushWebex},
    {StoreTls, "Host", "*.ciscospark.com", kPushWebex},
    ServiceRuleEnd<WebexInspector>(),
};

static_assert(sizeof WebexInspector::kServiceRules / sizeof WebexInspector::kServiceRules[0] == 13,
              "12 rows and the end row");

}  // namespace zorv::webex

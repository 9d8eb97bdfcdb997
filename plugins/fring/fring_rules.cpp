// The web and TLS rules: the service's domain, its configuration host (a
// Host value keeps its port suffix), the template URLs of its clients and
// their user agent.
#include "fring_inspector.h"

namespace zorv {

namespace {

constexpr auto kFring = ServiceCall<&FringInspector::PushProtocolId>;
constexpr auto kTemplate = ServiceCall<&FringInspector::InspectTemplateUrl>;

}  // namespace

const ServiceRule<FringInspector> kFringRules[] = {
    {StoreHttp, "Host", "fring.com", kFring},
    {StoreHttp, "Host", "*.fring.com", kFring},
    {StoreHttp, "Host", "config.fring.com*", kFring},
    {StoreHttp, "GET", "/skypePTT/template/*", kTemplate},
    {StoreHttp, "User-Agent", "Fring/*", kFring},
    {StoreTls, "Host", "*.fring.com", kFring},
    ServiceRuleEnd<FringInspector>(),
};

static_assert(sizeof kFringRules / sizeof kFringRules[0] == 7, "6 rows and the end row");

}  // namespace zorv

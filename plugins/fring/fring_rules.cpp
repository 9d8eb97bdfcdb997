// The web and TLS rules: the service's domain, its configuration host (a
// Host value keeps its port suffix), the template URLs of its clients and
// their user agent.
#include "fring_inspector.h"

namespace zorv {

namespace {

constexpr auto kPushFring = ServiceCall<&FringInspector::PushProtocolId>;
constexpr auto kTemplate = ServiceCall<&FringInspector::InspectTemplateUrl>;

}  // namespace

const ServiceRule<FringInspector> FringInspector::kServiceRules[] = {
    {StoreHttp, "Host", "fring.com", kPushFring},
    {StoreHttp, "Host", "*.fring.com", kPushFring},
    {StoreHttp, "Host", "config.fring.com*", kPushFring},
    {StoreHttp, "GET", "/skypePTT/template/*", kTemplate},
    {StoreHttp, "User-Agent", "Fring/*", kPushFring},
    {StoreTls, "Host", "*.fring.com", kPushFring},
    ServiceRuleEnd<FringInspector>(),
};

static_assert(sizeof FringInspector::kServiceRules / sizeof FringInspector::kServiceRules[0] == 7,
              "6 rows and the end row");

}  // namespace zorv

// The web, TLS and XMPP rules: the service's two domains and its user
// agents.  A Host value keeps its port suffix, so the web ports the
// service uses are spelt out.
#include "tango_inspector.h"

namespace zorv {

namespace {

constexpr auto kTango = ServiceCall<&TangoInspector::PushTango>;

}  // namespace

const ServiceRule<TangoInspector> TangoInspector::kServiceRules[] = {
    {StoreHttp, "Host", "*.tango.me", kTango},
    {StoreHttp, "Host", "*.tango.me:80", kTango},
    {StoreHttp, "Host", "*.tango.me:8080", kTango},
    {StoreHttp, "Host", "*.tangome.com", kTango},
    {StoreHttp, "User-Agent", "Tango/*", kTango},
    {StoreHttp, "User-Agent", "Tango client*", kTango},
    {StoreTls, "Host", "*.tangome.com", kTango},
    {StoreTls, "Host", "*.tango.me", kTango},
    // The XMPP store: the "to" domain of the stream header.
    {StoreThird, "to", "*.tangome.com", kTango},
    ServiceRuleEnd<TangoInspector>(),
};

static_assert(sizeof TangoInspector::kServiceRules / sizeof TangoInspector::kServiceRules[0] == 10,
              "9 rows and the end row");

}  // namespace zorv

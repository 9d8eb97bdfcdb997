// The web and TLS rules of iMesh's own domain.
#include "imesh_inspector.h"

namespace zorv {
namespace {

// The rules call the instance itself: IMESH pushed and made current.
constexpr auto kPushImesh = ServiceCallOf<iMeshInspector, &iMeshInspector::Inspect>;

}  // namespace

const ServiceRule<iMeshInspector> iMeshInspector::kServiceRules[] = {
    {StoreHttp, "Host", "*.imesh.com", kPushImesh},
    {StoreHttp, "Referer", "http://www.imesh.com/*", kPushImesh},
    {StoreTls, "Host", "www.imesh.com", kPushImesh},
    ServiceRuleEnd<iMeshInspector>(),
};

}  // namespace zorv

// The web and TLS rules of iMesh's own domain.
#include "imesh_inspector.h"

namespace zorv {
namespace {

constexpr auto kPushImesh = ServiceCallOf<iMeshInspector, &iMeshInspector::AppendProtocolId>;

}  // namespace

const ServiceRule<iMeshInspector> iMeshInspector::kServiceRules[] = {
    {StoreHttp, "Host", "*.imesh.com", kPushImesh},
    {StoreHttp, "Referer", "http://www.imesh.com/*", kPushImesh},
    {StoreTls, "Host", "www.imesh.com", kPushImesh},
    ServiceRuleEnd<iMeshInspector>(),
};

}  // namespace zorv

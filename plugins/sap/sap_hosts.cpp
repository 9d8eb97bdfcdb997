// The web and TLS rules of the SAP name: the vendor's own domains and
// those of its cloud services, each exact and with its subdomains, and the
// User-Agents of its mobile and BusinessObjects clients.
#include "sap_inspector.h"

namespace zorv {

namespace {

constexpr uint32_t kWebAndTls = StoreHttp | StoreTls;
constexpr ServiceCallback<SapInspector> kPushSap = ServiceCall<&SapInspector::PushSap>;

}  // namespace

const ServiceRule<SapInspector> SapInspector::kServiceRules[] = {
    {kWebAndTls, "Host", "sap.com", kPushSap},
    {kWebAndTls, "Host", "*.sap.com", kPushSap},
    {StoreHttp, "Host", "ondemand.com", kPushSap},
    {kWebAndTls, "Host", "*.ondemand.com", kPushSap},
    {StoreHttp, "Host", "sapanalytics.cloud", kPushSap},
    {kWebAndTls, "Host", "*.sapanalytics.cloud", kPushSap},
    {StoreHttp, "Host", "sapbydesign.com", kPushSap},
    {kWebAndTls, "Host", "*.sapbydesign.com", kPushSap},
    {StoreHttp, "Host", "sap.de", kPushSap},
    {StoreHttp, "Host", "*.sap.de", kPushSap},
    {StoreHttp, "Host", "sap-ag.de", kPushSap},
    {StoreHttp, "Host", "*.sap-ag.de", kPushSap},
    {StoreHttp, "Host", "sapjam.com", kPushSap},
    {StoreHttp, "Host", "*.sapjam.com", kPushSap},
    {StoreHttp, "Host", "businessobjects.com", kPushSap},
    {StoreHttp, "Host", "*.businessobjects.com", kPushSap},
    {StoreHttp, "Host", "successfactors.com", kPushSap},
    {StoreHttp, "Host", "*.successfactors.com", kPushSap},
    {StoreHttp, "Host", "ariba.com", kPushSap},
    {StoreHttp, "Host", "*.ariba.com", kPushSap},
    {StoreHttp, "User-Agent", "SAP%20BusinessObjects*", kPushSap, kPriorityWeak},
    {StoreHttp, "User-Agent", "SAP%20Mobile%20Apps/*", kPushSap, kPriorityWeak},
    {StoreHttp, "User-Agent", "Store Assoc *", kPushSap, kPriorityWeak},
    ServiceRuleEnd<SapInspector>(),
};

}  // namespace zorv

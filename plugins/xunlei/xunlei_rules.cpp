// The service's web rules: its client and video domains, the path of its
// uploaded video files and the pages of its video site as referers.
#include "xunlei_inspector.h"

namespace zorv::xunlei {

namespace {

using X = XunleiInspector;
constexpr auto kPush = ServiceCall<&X::PushXunlei>;

}  // namespace

const ServiceRule<XunleiInspector> XunleiInspector::kServiceRules[] = {
    {StoreHttp, "POST", "/", ServiceCall<&X::InspectPost>},
    {StoreHttp, "Host", "*.xunlei.com", kPush},
    {StoreHttp, "Host", "*.sandai.net", kPush},
    {StoreHttp, "GET", "/f1.flv.kankan.xunlei.com/data/xunlei_up_sflv/*", kPush},
    {StoreHttp, "Host", "*.kankan.com", kPush},
    {StoreHttp, "Referer", "http://www.kankan.com/*", kPush},
    {StoreHttp, "Referer", "http://vod.kankan.com/*", kPush},
    {StoreHttp, "Referer", "http://movie.kankan.com/*", kPush},
    ServiceRuleEnd<XunleiInspector>(),
};

}  // namespace zorv::xunlei

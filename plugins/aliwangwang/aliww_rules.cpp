// The web rules of AliWangWang and the Host suffixes its User-Agent rules
// attribute to Taobao or to Alibaba.
#include "aliww_inspector.h"

#include "zorv/flow_buffer.h"
#include "zorv/murb_c.h"

namespace zorv {
namespace {

using A = AliwwInspector;
constexpr ServiceCallback<A> kPushAlibaba = ServiceCall<&A::PushAlibaba>;
constexpr ServiceCallback<A> kPushTaobao = ServiceCall<&A::PushTaobao>;
constexpr ServiceCallback<A> kUserAgent = ServiceCall<&A::InspectUserAgent>;

struct Suffix {
  const char* text;  // with its leading dot: a Host must name a sub-domain
  AliwwSite site;
};
// Tried in this order: the marketplace's two domains and its content
// delivery, then the group's two domains.
constexpr Suffix kSuffixes[] = {
    {".taobao.com", AliwwSite::kTaobao},  {".tmall.com", AliwwSite::kTaobao},
    {".taobaocdn.com", AliwwSite::kTaobao}, {".alibaba.com", AliwwSite::kAlibaba},
    {".1688.com", AliwwSite::kAlibaba},
};

}  // namespace

const ServiceRule<AliwwInspector> AliwwInspector::kServiceRules[] = {
    {StoreHttp, "Host", "*.wangwang.alibaba.com", kPushAlibaba},
    {StoreHttp, "Host", "*.wangwang.1688.com", kPushAlibaba},
    {StoreHttp, "Host", "*.wangwang.taobao.com", kPushTaobao},
    {StoreHttp, "Host", "*.im.taobao.com", kPushTaobao},
    {StoreHttp, "Host", "*.im.tmall.com", kPushTaobao},
    {StoreHttp, "User-Agent", "Messenger *", kUserAgent, kPriorityWeak},
    {StoreHttp, "User-Agent", "Messenger/*", kUserAgent, kPriorityWeak},
    {StoreHttp, "User-Agent", "trademanager/*", kUserAgent, kPriorityWeak},
    {StoreHttp, "User-Agent", "AlibabaMobile/*", kUserAgent, kPriorityWeak},
    ServiceRuleEnd<AliwwInspector>(),
};

AliwwSite SiteOfHost(const FlowBuffer& b, uint64_t start, uint64_t length) {
  // A port after the name is not part of it.
  for (uint64_t i = length; i > 0; --i) {
    const uint8_t c = b.At(start + i - 1);
    if (c == ':') {
      length = i - 1;
      break;
    }
    if (c < '0' || c > '9') break;
  }
  for (const Suffix& s : kSuffixes) {
    const uint64_t n = murb_strlen(s.text);
    // Host names compare without regard to case.
    if (length > n && b.CaseCompare(start + length - n, s.text, n) == 0) return s.site;
  }
  return AliwwSite::kNone;
}

}  // namespace zorv

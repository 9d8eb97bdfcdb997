// The web, TLS and RTMP rules of eBuddy and of its mobile messaging
// service, eBuddy XMS.
#include "ebuddy_inspector.h"

namespace zorv {
namespace {

using E = EbuddyInspector;
constexpr ServiceCallback<E> kPushEbuddy = ServiceCall<&E::PushEbuddy>;
constexpr ServiceCallback<E> kPushXms = ServiceCall<&E::PushXms>;

}  // namespace

const ServiceRule<EbuddyInspector> EbuddyInspector::kServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", "ebuddy.com", kPushEbuddy},
    {StoreHttp, "Host", "ebuddy.zendesk.com", kPushEbuddy},
    {StoreHttp | AlsoSubdomains, "Host", "xms.me", kPushXms},
    {StoreHttp, "Host", "ebuddyxms.zendesk.com", kPushXms},
    {StoreHttp, "Server", "eBuddy IM Server/*", kPushEbuddy},
    {StoreHttp, "Server", "eBuddy-PushServer/*", kPushEbuddy},
    {StoreHttp, "User-Agent", "eBuddy/*", kPushEbuddy},
    {StoreHttp, "User-Agent", "eBuddyXMS/*", kPushXms},
    {StoreHttp, "User-Agent", "eBuddy XMS *", kPushXms},
    // The exact names go in before "*.ebuddy.com": of two rules of equal
    // priority the first added answers, and the mobile service's host lies
    // under the messenger's domain.
    {StoreTls, "Host", "xms.ebuddy.com", kPushXms},
    {StoreTls, "Host", "ebuddy.zendesk.com", kPushEbuddy},
    {StoreTls, "Host", "ebuddyxms.zendesk.com", kPushXms},
    {StoreTls, "Host", "*.ebuddy.com", kPushEbuddy},
    {StoreTls, "Host", "*.xms.me", kPushXms},
    // The page URL of an RTMP connect command from the web messenger.
    {StoreThird, "Referer", "http://web.ebuddy.com*", kPushEbuddy},
    ServiceRuleEnd<EbuddyInspector>(),
};

}  // namespace zorv

// The web, TLS and RTMP rules of eBuddy and of its mobile messaging
// service, eBuddy XMS.
#include "ebuddy_inspector.h"

namespace zorv {
namespace {

using E = EbuddyInspector;
constexpr ServiceCallback<E> kEbuddy = ServiceCall<&E::PushEbuddy>;
constexpr ServiceCallback<E> kXms = ServiceCall<&E::PushXms>;

}  // namespace

const ServiceRule<EbuddyInspector> kEbuddyServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", "ebuddy.com", kEbuddy},
    {StoreHttp, "Host", "ebuddy.zendesk.com", kEbuddy},
    {StoreHttp | AlsoSubdomains, "Host", "xms.me", kXms},
    {StoreHttp, "Host", "ebuddyxms.zendesk.com", kXms},
    {StoreHttp, "Server", "eBuddy IM Server/*", kEbuddy},
    {StoreHttp, "Server", "eBuddy-PushServer/*", kEbuddy},
    {StoreHttp, "User-Agent", "eBuddy/*", kEbuddy},
    {StoreHttp, "User-Agent", "eBuddyXMS/*", kXms},
    {StoreHttp, "User-Agent", "eBuddy XMS *", kXms},
    // The exact names go in before "*.ebuddy.com": of two rules of equal
    // priority the first added answers, and the mobile service's host lies
    // under the messenger's domain.
    {StoreTls, "Host", "xms.ebuddy.com", kXms},
    {StoreTls, "Host", "ebuddy.zendesk.com", kEbuddy},
    {StoreTls, "Host", "ebuddyxms.zendesk.com", kXms},
    {StoreTls, "Host", "*.ebuddy.com", kEbuddy},
    {StoreTls, "Host", "*.xms.me", kXms},
    // The page URL of an RTMP connect command from the web messenger.
    {StoreThird, "Referer", "http://web.ebuddy.com*", kEbuddy},
    ServiceRuleEnd<EbuddyInspector>(),
};

}  // namespace zorv

// The networks' hosts and the pages that refer to them.  Every rule is a
// plain push of the row's network at the default priority; a row with
// StoreTls names the network's TLS connections too.
#include "socialnet_classifier.h"

namespace zorv {

namespace {

using Social = SocialNetClassifier;
constexpr uint32_t kWebAndTls = StoreHttp | StoreTls;
constexpr auto kPushMyspace = ServiceCallOf<Social, &Social::PushNamed<Social::kMyspace>>;
constexpr auto kPushLinkedin = ServiceCallOf<Social, &Social::PushNamed<Social::kLinkedin>>;
constexpr auto kPushFriendster = ServiceCallOf<Social, &Social::PushNamed<Social::kFriendster>>;
constexpr auto kPushOrkut = ServiceCallOf<Social, &Social::PushNamed<Social::kOrkut>>;

}  // namespace

uint32_t SocialNetClassifier::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

const ServiceRuleShort<SocialNetClassifier> SocialNetClassifier::kServiceRules[] = {
    // The network and its content-delivery domain.
    {StoreHttp, "Host", "*.myspace.com", kPushMyspace},
    {StoreHttp, "Host", "*.myspacecdn.com", kPushMyspace},

    {kWebAndTls, "Host", "*.linkedin.com", kPushLinkedin},
    {StoreHttp, "Referer", "http://www.linkedin.com/*", kPushLinkedin},

    {kWebAndTls, "Host", "*.friendster.com", kPushFriendster},
    {StoreHttp, "Host", "*.friendster.net", kPushFriendster},
    {StoreHttp, "Host", "friendster.com", kPushFriendster},
    {StoreHttp, "Referer", "http://www.friendster.com/*", kPushFriendster},
    {StoreHttp, "Referer", "http://friendster.com/*", kPushFriendster},
    {StoreHttp, "Referer", "http://www.friendster.net/*", kPushFriendster},

    // The network and the gadgets it ran from Google's gadget host.
    {StoreHttp, "Host", "*.orkut.com", kPushOrkut},
    {StoreHttp, "Host", "*.orkut.gmodules.com", kPushOrkut},
    {},
};

}  // namespace zorv

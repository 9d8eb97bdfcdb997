#include "icall_inspector.h"

#include "zorv/broker.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using I = IcallInspector;
constexpr ServiceCallback<I> kPush = ServiceCall<&I::PushIcall>;
constexpr ServiceStoreId kXmppStore{kModuleXmpp, kIfaceKeyValueRules};
constexpr ServiceStoreId kSipStore{kModuleSip, kIfaceKeyValueRules};

}  // namespace

// The service (icall.com) and its company's domain (icallinc.com); XMPP
// and TLS only under the service's domain.
const ServiceRule<IcallInspector> kIcallRules[] = {
    {StoreHttp, "Host", "icall.com", kPush},
    {StoreHttp, "Host", "icallinc.com", kPush},
    {StoreHttp, "Host", "*.icall.com", kPush},
    {StoreHttp, "Host", "*.icallinc.com", kPush},
    {StoreHttp, "User-Agent", "iCall/*", kPush},
    {StoreTls, "Host", "icall.com", kPush},
    {StoreTls, "Host", "*.icall.com", kPush},
    {StoreThird, "to", "*.icall.com", kPush},
    ServiceRuleEnd<IcallInspector>(),
};
// The service's SIP client and session border controller, and the app.
const ServiceRule<IcallInspector> kIcallSipRules[] = {
    {StoreThird, "User-Agent", "CoreSSP CLI", kPush},
    {StoreThird, "User-Agent", "CoreSSP SBC", kPush},
    {StoreThird, "User-Agent", "iCall", kPush},
    ServiceRuleEnd<IcallInspector>(),
};

bool InitIcallPlugin() {
  RegisterProtocol("ICALL");
  return true;
}

void IcallInspector::Initialize() {
  web_and_xmpp_ = FetchServiceRuleStores(kXmppStore);
  sip_ = FetchServiceRuleStores(kSipStore);
  icall_id_ = GetProtocolId("ICALL");
  AddServiceRules(this, kIcallRules, web_and_xmpp_);
  AddServiceRules(this, kIcallSipRules, sip_);
}

void IcallInspector::ExitThread() {
  RemoveServiceRules(this, kIcallRules, StillPublished(web_and_xmpp_));
  RemoveServiceRules(this, kIcallSipRules, StillPublished(sip_));
  web_and_xmpp_ = {};
  sip_ = {};
}

}  // namespace zorv

#include "icall_inspector.h"

namespace zorv {
namespace {

using I = IcallInspector;
constexpr ServiceCallback<I> kPush = ServiceCall<&I::PushIcall>;

}  // namespace

// The service (icall.com) and its company's domain (icallinc.com); XMPP
// and TLS only under the service's domain.
const ServiceRule<IcallInspector> IcallInspector::kServiceRules[] = {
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
const ServiceRule<IcallInspector> IcallInspector::kSipRules[] = {
    {StoreThird, "User-Agent", "CoreSSP CLI", kPush},
    {StoreThird, "User-Agent", "CoreSSP SBC", kPush},
    {StoreThird, "User-Agent", "iCall", kPush},
    ServiceRuleEnd<IcallInspector>(),
};

void IcallInspector::OnBind() {
  sip_ = FetchServiceRuleStores(kSipStore);
  AddServiceRules(this, kSipRules, sip_);
}

void IcallInspector::OnUnbind() {
  RemoveServiceRules(this, kSipRules, StillPublished(sip_));
  sip_ = {};
}

uint32_t IcallInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t IcallInspector::PushIcall(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return PushProtocolId(parent, packet, tuple, conn);
}

}  // namespace zorv

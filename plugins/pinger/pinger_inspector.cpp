#include "pinger_inspector.h"

namespace zorv {
namespace {

using P = PingerInspector;
constexpr ServiceCallback<P> kPush = ServiceCall<&P::PushPinger>;

}  // namespace

// The service's domain pinger.com, its site http://www.pinger.com, its
// Textfree clients and its SIP softphone.
const ServiceRule<PingerInspector> PingerInspector::kServiceRules[] = {
    {StoreHttp, "Host", "*.pinger.com", kPush},
    {StoreHttp, "User-Agent", "Textfree/*", kPush},
    {StoreHttp, "Referer", "http://www.pinger.com/*", kPush},
    {StoreTls, "Host", "*.pinger.com", kPush},
    {StoreThird, "User-Agent", "Pinger Softphone", kPush},
    ServiceRuleEnd<PingerInspector>(),
};

uint32_t PingerInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t PingerInspector::PushPinger(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return PushProtocolId(parent, packet, tuple, conn);
}

}  // namespace zorv

#include "pinger_inspector.h"

#include "zorv/broker.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using P = PingerInspector;
constexpr ServiceCallback<P> kPush = ServiceCall<&P::PushPinger>;
constexpr ServiceStoreId kSipStore{kModuleSip, kIfaceKeyValueRules};

}  // namespace

// The service's domain pinger.com, its site http://www.pinger.com, its
// Textfree clients and its SIP softphone.
const ServiceRule<PingerInspector> kPingerRules[] = {
    {StoreHttp, "Host", "*.pinger.com", kPush},
    {StoreHttp, "User-Agent", "Textfree/*", kPush},
    {StoreHttp, "Referer", "http://www.pinger.com/*", kPush},
    {StoreTls, "Host", "*.pinger.com", kPush},
    {StoreThird, "User-Agent", "Pinger Softphone", kPush},
    ServiceRuleEnd<PingerInspector>(),
};

bool InitPingerPlugin() {
  RegisterProtocol("PINGER");
  return true;
}

void PingerInspector::Initialize() {
  pinger_id_ = GetProtocolId("PINGER");
  stores_ = FetchServiceRuleStores(kSipStore);
  AddServiceRules(this, kPingerRules, stores_);
}

void PingerInspector::ExitThread() {
  RemoveServiceRules(this, kPingerRules, StillPublished(stores_));
  stores_ = {};
}

}  // namespace zorv

#include "yahoo_inspector.h"

#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/dns/dns_parent.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/log.h"
#include "framework/rule_helpers.h"
#include "framework/sip/register_media_app.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

using Y = YahooInspector;

IRegisterMediaApp* MediaApps() {
  return InterfaceBroker::Get<IRegisterMediaApp>(IRegisterMediaApp::kModule, IRegisterMediaApp::kInterface);
}

}  // namespace

const ServiceRule<Y> YahooInspector::kServiceRules[] = {
    {StoreHttp | StoreTls, "Host", "*.yahoo.com", ServiceCall<&Y::PushYahoo>},
    {StoreHttp | StoreTls, "Host", "yahoo.com", ServiceCall<&Y::PushYahoo>},
    {StoreHttp, "Host", "*.yahoo.co.jp", ServiceCall<&Y::PushYahoo>},
    {StoreHttp, "Host", "*.yahoofs.com", ServiceCall<&Y::PushYahoo>},
    {StoreHttp | StoreTls, "Host", "*.yimg.com", ServiceCall<&Y::PushYahoo>},
    {StoreHttp | StoreTls, "Host", "*.yimg.jp", ServiceCall<&Y::PushYahoo>},
    {StoreHttp, "Host", "*.yahoo.co.uk", ServiceCall<&Y::PushYahoo>},
    {StoreHttp, "Host", "yahoo.co.uk", ServiceCall<&Y::PushYahoo>},
    {StoreHttp, "Host", "*.yahooapis.com", ServiceCall<&Y::PushYahoo>},
    {StoreTls, "Host", "*.yahoo.fcod.llnwd.net", ServiceCall<&Y::PushYahooVideo>},
    {StoreTls, "Host", "*.yahoo-vh.akamaihd.net", ServiceCall<&Y::PushYahooVideo>},
    {StoreHttp, "User-Agent", "Mozilla/5.0 (compatible; Yahoo! Slurp*", ServiceCall<&Y::PushSlurp>},
    {StoreHttp, "Host", "*msg.yahoo.com", ServiceCall<&Y::PushYmsg>},
    {StoreHttp, "Host", "*.messenger.yahoo.com", ServiceCall<&Y::PushYmsg>},
    {StoreHttp, "Referer", "http://insider.msg.yahoo.com/*", ServiceCall<&Y::PushYmsg>},
    {StoreHttp, "X-Yahoo-Msgr-User-Agent", "YahooMessenger/*", ServiceCall<&Y::InspectWebRequest>, kPriorityWeak},
    {StoreHttp, "User-Agent", "YahooMobileMessenger/*", ServiceCall<&Y::InspectWebRequest>, kPriorityWeak},
    {StoreThird, "User-Agent", "Yahoo Voice,*", ServiceCall<&Y::PushYmsg>},
    ServiceRuleEnd<Y>(),
};

bool YahooInspector::OnInitPlugin() {
  const bool file = AttributeMgr::Create(YahooService_FileXfer::kFileNameAttr) &&
                    DistributedSyncEvent::RegisterSyncSerialization(YahooService_FileXfer::kEvent, &CopyEventSize,
                                                                    &CopyEventPayload, &CopyEventSize,
                                                                    &CopyEventPayload);
  const bool relay = DistributedSyncEvent::RegisterSyncSerialization(kRelayEvent, &AddressesSize, &SerializeAddresses,
                                                                     &AddressesSize, &DeserializeAddresses);
  return file && relay;
}

YahooInspector::YahooInspector() = default;

bool YahooInspector::OnInitThread() {
  const bool c = chat.InitThread();
  const bool f = fileXfer.InitThread();
  const bool p = poll.InitThread();
  return c && f && p;
}

void YahooInspector::OnBind() {
  chat.Initialize();
  fileXfer.Initialize();
  poll.Initialize();
  if (IRegisterMediaApp* media = MediaApps()) {
    media->Register(protocol_id(kYmsg), "audio", protocol_id(kYmsgAudio));
    media->Register(protocol_id(kYmsg), "video", protocol_id(kYmsgVideo));
    media_registered_ = true;
  }
  relay_rule_ = AddDnsNameRule(kRelayHost, InspectorCallback::Bind<&YahooInspector::OnRelayAnswer>(this));
}

void YahooInspector::OnUnbind() {
  if (IRegisterMediaApp* media = media_registered_ ? MediaApps() : nullptr) {
    media->Unregister(protocol_id(kYmsg), "audio");
    media->Unregister(protocol_id(kYmsg), "video");
  }
  media_registered_ = false;
  if (relay_rule_) RemoveDnsNameRule(kRelayHost, InspectorCallback::Bind<&YahooInspector::OnRelayAnswer>(this));
  relay_rule_ = false;
  chat.ExitThread();
  fileXfer.ExitThread();
  poll.ExitThread();
}

uint32_t YahooInspector::OnRelayAnswer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return kNoMatch;
  const lyx::vector<IpAddr>& found = dns->Addresses();
  lyx::vector<IpAddr> learnable;
  for (uint64_t i = 0; i < found.size(); ++i)
    if (!found[i].IsUnspecified()) learnable.push_back(found[i]);
  if (!learnable.empty())
    PostSyncEvent(kRelayEvent, learnable.data(), static_cast<uint32_t>(learnable.size() * sizeof(IpAddr)));
  return kNoMatch;
}

void YahooInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules || !payload) return;
  const InspectorCallback push = InspectorCallback::Bind<&YahooInspector::PushYmsg>(this);
  const auto* relays = static_cast<const IpAddr*>(payload);
  for (uint32_t i = 0; i < size / sizeof(IpAddr); ++i) {
    IpAddr address = relays[i];
    // The unspecified address would name every connection.
    if (address.IsUnspecified()) continue;
    for (uint8_t proto : {kTransportTcp, kTransportUdp}) {
      IpAddr first = address;
      IpAddr last = address;
      uint16_t any_low = 0;
      uint16_t any_high = 0;
      rules->AddRule(proto, push, any_low, any_high, first, last, kRelayEvent, kRelaySeconds, kExpiryFixed,
                     kPriorityDefault);
    }
  }
}

}  // namespace zorv

ZORV_DECLARED_PLUGIN(zorv::YahooInspector, "YAHOO", "7")

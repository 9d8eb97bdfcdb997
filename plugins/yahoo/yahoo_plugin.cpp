#include "yahoo_inspector.h"

#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/dns/dns_parent.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "framework/sip/register_media_app.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint16_t kYmsgPorts[] = {YahooInspector::kYmsgPort, 0};

using Y = YahooInspector;

// The provider's web, TLS and SIP patterns.
const ServiceRule<Y> kYahooRules[] = {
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

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }
IRegisterMediaApp* MediaApps() {
  return InterfaceBroker::Get<IRegisterMediaApp>(IRegisterMediaApp::kModule, IRegisterMediaApp::kInterface);
}

}  // namespace

bool InitYahooPlugin() {
  for (const char* name : {"YAHOO", "YAHOOVID", "YHOOSLRP", "YMSG", "YMSGAUD", "YMSGVID"}) RegisterProtocol(name);
  RegisterProtocol("YMSGCHAT");
  RegisterProtocol("YMSGSMS");
  RegisterProtocol("YMSGFILE");
  const bool file = AttributeMgr::Create(YahooService_FileXfer::kFileNameAttr) &&
                    DistributedSyncEvent::RegisterSyncSerialization(YahooService_FileXfer::kEvent, &CopyEventSize,
                                                                    &CopyEventPayload, &CopyEventSize,
                                                                    &CopyEventPayload);
  const bool relay = DistributedSyncEvent::RegisterSyncSerialization(
      YahooInspector::kRelayEvent, &AddressesSize, &SerializeAddresses, &AddressesSize, &DeserializeAddresses);
  return file && relay;
}

YahooInspector::YahooInspector() = default;

bool YahooInspector::InitThread() {
  if (!RegisterSyncHandler(kRelayEvent, this)) {
    ZORV_LOG_WARNING(ZORV_PLACE("yahoo::YahooInspector::InitThread"), "Unable to register ip-port sync event");
    return false;
  }
  const bool c = chat.InitThread();
  const bool f = fileXfer.InitThread();
  const bool p = poll.InitThread();
  return c && f && p;
}

void YahooInspector::Initialize() {
  chat.Initialize();
  fileXfer.Initialize();
  poll.Initialize();
  yahooId = GetProtocolId("YAHOO");
  slurpId = GetProtocolId("YHOOSLRP");
  ymsgId = GetProtocolId("YMSG");
  ymsgAudioId = GetProtocolId("YMSGAUD");
  ymsgVideoId = GetProtocolId("YMSGVID");
  yahooVideoId = GetProtocolId("YAHOOVID");
  ymsg_rules_.Bind(InspectorCallback::Bind<&YahooInspector::InspectYmsgStart>(this), kTransportTcp, kYmsgPorts);
  stores_ = FetchServiceRuleStores(ServiceStoreId{kModuleSip, kIfaceKeyValueRules});
  AddServiceRules(this, kYahooRules, stores_);
  if (IRegisterMediaApp* media = MediaApps()) {
    media->Register(ymsgId, "audio", ymsgAudioId);
    media->Register(ymsgId, "video", ymsgVideoId);
    media_registered_ = true;
  }
  relay_rule_ = AddDnsNameRule(kRelayHost, InspectorCallback::Bind<&YahooInspector::OnRelayAnswer>(this));
}

void YahooInspector::ExitThread() {
  ymsg_rules_.Unbind();
  RemoveServiceRules(this, kYahooRules, StillPublished(stores_));
  stores_ = {};
  if (IRegisterMediaApp* media = media_registered_ ? MediaApps() : nullptr) {
    media->Unregister(ymsgId, "audio");
    media->Unregister(ymsgId, "video");
  }
  media_registered_ = false;
  if (relay_rule_) RemoveDnsNameRule(kRelayHost, InspectorCallback::Bind<&YahooInspector::OnRelayAnswer>(this));
  relay_rule_ = false;
  chat.ExitThread();
  fileXfer.ExitThread();
  poll.ExitThread();
  ClearSyncHandler(kRelayEvent, this);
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
  IpPortRuleStore* rules = PortRules();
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

ZORV_PLUGIN(zorv::YahooInspector, "YAHOO", "7", zorv::InitYahooPlugin)

#include "wechat_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/app_stack.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {


using Test = uint32_t (WechatInspector::*)(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&);
struct PortRule {
  uint8_t proto;
  uint16_t port;  // 0: any port
  InspectorCallback (*bind)(WechatInspector*);
};
template <Test M>
InspectorCallback BindTest(WechatInspector* self) {
  return InspectorCallback::Bind<M>(self);
}
// The port rules in the order they go in.
constexpr PortRule kPortRules[] = {
    {kTransportTcp, 0, &BindTest<&WechatInspector::InspectHeartbeat>}, {kTransportTcp, 8080, &BindTest<&WechatInspector::Inspect>},
    {kTransportTcp, 80, &BindTest<&WechatInspector::Inspect>},         {kTransportTcp, 0, &BindTest<&WechatInspector::Inspect>},
    {kTransportUdp, 8080, &BindTest<&WechatInspector::InspectMedia>},  {kTransportUdp, 80, &BindTest<&WechatInspector::InspectMedia>},
    {kTransportUdp, 0, &BindTest<&WechatInspector::InspectMedia>},
};

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }

constexpr auto kWechat = ServiceCall<&WechatInspector::PushWechat>;
constexpr auto kUpdate = ServiceCall<&WechatInspector::PushUpdate>;

}  // namespace

// Host values: the avatar and shared-picture hosts, the service's web
// domains and its TLS names.
const ServiceRule<WechatInspector> kWechatRules[] = {
    {StoreHttp, "Host", "wx.qlogo.cn", kUpdate},
    {StoreHttp, "Host", "mmsns.qpic.cn", kUpdate},
    {StoreHttp, "Host", "*.weixin.qq.com", kWechat},
    {StoreHttp, "Host", "*.wx.qq.com", kWechat},
    {StoreHttp, "Host", "wechat.com", kWechat},
    {StoreHttp, "Host", "*.wechat.com", kWechat},
    {StoreHttp, "User-Agent", "MicroMessenger/*", kWechat},
    {StoreTls, "Host", "weixin.qq.com", kWechat},
    {StoreTls, "Host", "*.weixin.qq.com", kWechat},
    {StoreTls, "Host", "wechat.com", kWechat},
    {StoreTls, "Host", "*.wechat.com", kWechat},
    {StoreTls, "Host", "*.wx.qq.com", kWechat},
    ServiceRuleEnd<WechatInspector>(),
};

bool InitWechatPlugin() {
  for (const char* name : {"WECHAT", "WC_LOGIN", "WC_MEDIA", "WC_MESG", "WC_HRTBT", "WC_UPDAT"}) RegisterProtocol(name);
  return true;
}

void WechatInspector::SetPortRules(bool add) {
  IpPortRuleStore* rules = PortRules();
  if (!rules) return;
  for (const PortRule& rule : kPortRules) {
    if (add)
      AddPortRule(rules, rule.proto, rule.bind(this), rule.port);
    else
      RemovePortRule(rules, rule.proto, rule.bind(this), rule.port);
  }
}

void WechatInspector::Initialize() {
  wechat_id_ = GetProtocolId("WECHAT");
  login_id_ = GetProtocolId("WC_LOGIN");
  mesg_id_ = GetProtocolId("WC_MESG");
  media_id_ = GetProtocolId("WC_MEDIA");
  hrtbt_id_ = GetProtocolId("WC_HRTBT");
  updat_id_ = GetProtocolId("WC_UPDAT");
  SetPortRules(true);
  stores_ = FetchServiceRuleStores();
  AddServiceRules(this, kWechatRules, stores_);
}

void WechatInspector::ExitThread() {
  // Fetched again: the ip plug-in's thread instance may have ended first.
  SetPortRules(false);
  RemoveServiceRules(this, kWechatRules, StillPublished(stores_));
  stores_ = {};
}

uint32_t WechatInspector::Apply(WechatVerdict verdict, lyx::intrusive_ptr<Conn>& conn) {
  int32_t sub = 0;
  switch (verdict) {
    case WechatVerdict::Refuse:
      return kNoMatch;
    case WechatVerdict::Wait:
      return kMoreData;
    case WechatVerdict::Login:
      sub = login_id_;
      break;
    case WechatVerdict::Message:
      sub = mesg_id_;
      break;
    case WechatVerdict::Heartbeat:
      sub = hrtbt_id_;
      break;
    case WechatVerdict::Media:
      sub = media_id_;
      break;
  }
  PushTwoProtocols(conn, wechat_id_, sub);
  return kDone;
}

uint32_t WechatInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return conn ? Apply(JudgeMessage(ReadPacketView(*conn)), conn) : kNoMatch;
}

uint32_t WechatInspector::InspectHeartbeat(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return conn ? Apply(JudgeHeartbeat(ReadPacketView(*conn)), conn) : kNoMatch;
}

uint32_t WechatInspector::InspectMedia(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return conn ? Apply(JudgeMedia(ReadPacketView(*conn)), conn) : kNoMatch;
}

uint32_t WechatInspector::PushWechat(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  // A later request of the connection finds it named already.
  if (conn) conn->app_stack.PushUnlessTop(wechat_id_);
  return kDone;
}

uint32_t WechatInspector::PushUpdate(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn && conn->app_stack.Top() != updat_id_) PushTwoProtocols(conn, wechat_id_, updat_id_);
  return kDone;
}

}  // namespace zorv

#include "wechat_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/app_stack.h"
#include "zorv/conn.h"

namespace zorv {

namespace {

constexpr auto kPushWechat = ServiceCall<&WechatInspector::PushWechat>;
constexpr auto kPushUpdate = ServiceCall<&WechatInspector::PushUpdate>;

}  // namespace

// Host values: the avatar and shared-picture hosts, the service's web
// domains and its TLS names.
const ServiceRule<WechatInspector> WechatInspector::kServiceRules[] = {
    {StoreHttp, "Host", "wx.qlogo.cn", kPushUpdate},
    {StoreHttp, "Host", "mmsns.qpic.cn", kPushUpdate},
    {StoreHttp, "Host", "*.weixin.qq.com", kPushWechat},
    {StoreHttp, "Host", "*.wx.qq.com", kPushWechat},
    {StoreHttp, "Host", "wechat.com", kPushWechat},
    {StoreHttp, "Host", "*.wechat.com", kPushWechat},
    {StoreHttp, "User-Agent", "MicroMessenger/*", kPushWechat},
    {StoreTls, "Host", "weixin.qq.com", kPushWechat},
    {StoreTls, "Host", "*.weixin.qq.com", kPushWechat},
    {StoreTls, "Host", "wechat.com", kPushWechat},
    {StoreTls, "Host", "*.wechat.com", kPushWechat},
    {StoreTls, "Host", "*.wx.qq.com", kPushWechat},
    ServiceRuleEnd<WechatInspector>(),
};

uint32_t WechatInspector::Apply(WechatVerdict verdict, lyx::intrusive_ptr<Conn>& conn) {
  int32_t sub = 0;
  switch (verdict) {
    case WechatVerdict::Refuse:
      return kNoMatch;
    case WechatVerdict::Wait:
      return kMoreData;
    case WechatVerdict::Login:
      sub = protocol_id(kLogin);
      break;
    case WechatVerdict::Message:
      sub = protocol_id(kMessage);
      break;
    case WechatVerdict::Heartbeat:
      sub = protocol_id(kHeartbeat);
      break;
    case WechatVerdict::Media:
      sub = protocol_id(kMedia);
      break;
  }
  PushTwoProtocols(conn, protocol_id(kWechat), sub);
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
  if (conn) conn->app_stack.PushUnlessTop(protocol_id(kWechat));
  return kDone;
}

uint32_t WechatInspector::PushUpdate(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn && conn->app_stack.Top() != protocol_id(kUpdate))
    PushTwoProtocols(conn, protocol_id(kWechat), protocol_id(kUpdate));
  return kDone;
}

}  // namespace zorv

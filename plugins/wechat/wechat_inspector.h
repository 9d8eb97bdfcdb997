// The wechat plug-in's thread instance: names the WeChat messenger and what
// its connections carry.  A 16-byte message header on TCP (log-in or
// message), a fixed 8-byte heartbeat on TCP and two media packet forms on
// UDP are tested on every new connection; host, user-agent and TLS
// server-name rules claim its web traffic.  Every classification makes
// WECHAT current and appends the sub-protocol (WC_LOGIN, WC_MESG, WC_HRTBT,
// WC_MEDIA, WC_UPDAT) behind it.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/packet_view.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"

namespace zorv {

using WechatPacket = PacketView;

enum class WechatVerdict { Refuse, Wait, Login, Message, Heartbeat, Media };

// The message header: total length (= the packet's data), 0x00100001, a
// command (below 256 from the initiator, 3B 9A CA... in answers), and
// 0x7FFFFFFF in the log-in that opens a connection.
WechatVerdict JudgeMessage(const WechatPacket& p);
// Exactly the 8 heartbeat bytes.
WechatVerdict JudgeHeartbeat(const WechatPacket& p);
// The two media forms, from the initiator only.
WechatVerdict JudgeMedia(const WechatPacket& p);

class WechatInspector : public Inspector, public PluginImpl<WechatInspector> {
 public:
  // The six identifiers, then the port rules and the web and TLS rules.
  void Initialize();
  void ExitThread();

  // TCP 80, 8080 and any port: the message header.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // TCP, any port: the heartbeat packet.
  uint32_t InspectHeartbeat(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // UDP 80, 8080 and any port: the media packets.
  uint32_t InspectMedia(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Rule callbacks; 0x80.
  uint32_t PushWechat(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushUpdate(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t wechat_id() const { return wechat_id_; }

 private:
  uint32_t Apply(WechatVerdict verdict, lyx::intrusive_ptr<Conn>& conn);
  void SetPortRules(bool add);

  int32_t wechat_id_ = 0;
  int32_t login_id_ = 0;
  int32_t mesg_id_ = 0;
  int32_t media_id_ = 0;
  int32_t hrtbt_id_ = 0;
  int32_t updat_id_ = 0;
  ServiceRuleStores stores_;
};

// The web and TLS rules, in the order they are added.
extern const ServiceRule<WechatInspector> kWechatRules[];

bool InitWechatPlugin();

}  // namespace zorv

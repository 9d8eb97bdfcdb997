// The wechat plug-in's thread instance: names the WeChat messenger and what
// its connections carry.  A 16-byte message header on TCP (log-in or
// message), a fixed 8-byte heartbeat on TCP and two media packet forms on
// UDP are tested on every new connection; host, user-agent and TLS
// server-name rules claim its web traffic.  Every classification makes
// WECHAT current and appends the sub-protocol (WC_LOGIN, WC_MESG, WC_HRTBT,
// WC_MEDIA, WC_UPDAT) behind it.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/inspector.h"
#include "framework/packet_view.h"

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

class WechatInspector : public DeclaredPlugin<WechatInspector> {
 public:
  static constexpr const char* kProtocols[] = {"WECHAT", "WC_LOGIN", "WC_MEDIA", "WC_MESG", "WC_HRTBT", "WC_UPDAT"};
  enum : uint32_t { kWechat, kLogin, kMedia, kMessage, kHeartbeat, kUpdate };

  // TCP 80, 8080 and any port: the message header.
  InspectFn Inspect;
  // TCP, any port: the heartbeat packet.
  InspectFn InspectHeartbeat;
  // UDP 80, 8080 and any port: the media packets.
  InspectFn InspectMedia;

  // Rule callbacks; kDone.
  InspectFn PushWechat;
  InspectFn PushUpdate;

  // The port rules in the order they go in.
  // A message opens with its 16-byte header (its first word the message's
  // size); the heartbeat is 8 fixed bytes; the media forms lead with A0,
  // A1 (7 bytes or more), D0 or D1 (8).
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(16);
  static constexpr FirstDataTest kFirstDataTestHeartbeat = FirstDataTest::Sizes(8, 8).FirstBytes(0x73);
  static constexpr FirstDataTest kFirstDataTestMedia = FirstDataTest::Sizes(7).FirstBytes(0xA0, 0xA1, 0xD0, 0xD1);
  static constexpr PortRule<WechatInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&WechatInspector::InspectHeartbeat>},
      {kTransportTcp, 8080},
      {kTransportTcp, 80},
      {kTransportTcp, 0},
      {kTransportUdp, 8080, PortCall<&WechatInspector::InspectMedia>},
      {kTransportUdp, 80, PortCall<&WechatInspector::InspectMedia>},
      {kTransportUdp, 0, PortCall<&WechatInspector::InspectMedia>},
  };
  // The web and TLS rules, in the order they are added.
  static const ServiceRule<WechatInspector> kServiceRules[];

  int32_t wechat_id() const { return protocol_id(kWechat); }

 private:
  uint32_t Apply(WechatVerdict verdict, lyx::intrusive_ptr<Conn>& conn);
};

}  // namespace zorv

// The shareman plug-in: names SHAREMAN the Shareman file-sharing
// application by the banners its transport and control connections open
// with, sent by the side that opened the connection (on its ports 7777,
// 7999 and 8000 and any other), and by its client's User-Agent on HTTP.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/packet_view.h"
#include "zorv/app_pusher.h"

namespace zorv {

class SharemanInspector : public DeclaredPlugin<SharemanInspector>, public RuleCallbacks<SharemanInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SHAREMAN"};

  // kDone with SHAREMAN pushed (unless it is the top already), kMoreData
  // for a lone first byte, kNoMatch otherwise.
  InspectFn Inspect;

  // The banner test of one packet of the opener.
  static uint32_t CheckBanner(const PacketView& packet);

  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr PortRuleRow kPortRules[] = {
      {kTransportTcp, 7777}, {kTransportTcp, 7999}, {kTransportTcp, 8000}, {kTransportTcp, 0}};
  static const ServiceRule<SharemanInspector> kServiceRules[];
};

}  // namespace zorv

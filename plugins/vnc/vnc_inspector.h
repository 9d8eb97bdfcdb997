// The vnc plug-in: names VNC the RFB remote-framebuffer protocol by its
// 12-byte protocol-version line, or by a 39-byte first message of each side
// whose last ten bytes the server repeats, and the web side of its viewer
// (the Java viewer's archive, a RealVNC server) by HTTP rules.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/app_pusher.h"

namespace zorv {

class VncInspector : public DeclaredPlugin<VncInspector>, public RuleCallbacks<VncInspector> {
 public:
  static constexpr const char* kProtocols[] = {"VNC"};
  // "RFB xxx.yyy\n".
  static constexpr uint64_t kVersionLineLength = 12;
  static constexpr uint64_t kVersionDotOffset = 7;
  // The first message of each side of the other opening, and the window of
  // it that the server repeats.
  static constexpr uint64_t kGreetingLength = 39;
  static constexpr uint64_t kEchoOffset = 29;
  static constexpr uint64_t kEchoLength = 10;

  // kDone with VNC pushed; kMoreData while a client's 39-byte greeting
  // waits for the server's; kNoMatch otherwise.
  InspectFn Inspect;

  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}};
  // First data of neither opening's size (the version line, the
  // greeting) Inspect refuses at once.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(kVersionLineLength, kGreetingLength);
  static const ServiceRule<VncInspector> kServiceRules[];
};

}  // namespace zorv

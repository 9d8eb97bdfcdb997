// The logmein plug-in: names LOGMEIN the LogMeIn remote-access service by
// its UDP hole-punching exchange (a request of 24 or 36 bytes that states
// its own size, answered with the same sixteen bytes of session data) and
// by its web, console and TLS names.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/app_pusher.h"

namespace zorv {

class LogmeinInspector : public DeclaredPlugin<LogmeinInspector>, public RuleCallbacks<LogmeinInspector> {
 public:
  static constexpr const char* kProtocols[] = {"LOGMEIN"};
  static constexpr uint16_t kUdpPort = 1152;
  static constexpr uint64_t kShortRequest = 24;
  static constexpr uint64_t kLongRequest = 36;
  // The session bytes both datagrams carry.
  static constexpr uint64_t kSessionOffset = 4;
  static constexpr uint64_t kSessionLength = 16;

  // Not a rule member.
  InspectFn Inspect;
  // kMoreData after a request, kDone with LOGMEIN pushed for its answer,
  // kNoMatch otherwise.
  InspectFn InspectUdp;

  int32_t ProtocolId() const { return protocol_id(); }

  // A request's first byte is its own size, 24 or 36: any other first
  // datagram InspectUdp refuses at once.
  static constexpr FirstDataTest kUdpFirstTest =
      FirstDataTest::Sizes(kShortRequest, kLongRequest).FirstBytes(kShortRequest, kLongRequest);
  static constexpr PortRule<LogmeinInspector> kPortRules[] = {
      {kTransportUdp, kUdpPort, PortCall<&LogmeinInspector::InspectUdp>},
      {kTransportUdp, 0, PortCall<&LogmeinInspector::InspectUdp>, kPriorityDefault, &kUdpFirstTest},
  };
  static const ServiceRule<LogmeinInspector> kServiceRules[];
};

}  // namespace zorv

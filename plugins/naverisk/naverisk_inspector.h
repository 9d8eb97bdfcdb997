// The naverisk plug-in: names NAVERISK the Naverisk remote-management
// service by the framed first message of its client sessions (TCP 8092,
// 9999 and 9202), by its agent's announcement on TCP 9990, and by its web
// and TLS names.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/app_pusher.h"

namespace zorv {

class NaveriskInspector : public DeclaredPlugin<NaveriskInspector>, public RuleCallbacks<NaveriskInspector> {
 public:
  static constexpr const char* kProtocols[] = {"NAVERISK"};
  static constexpr uint16_t kSessionPorts[] = {8092, 9999, 9202};
  static constexpr uint16_t kAgentPort = 9990;
  // A session message: 32-bit length L (little-endian), then L bytes
  // holding a message kind of at most kMaxKind and the word kSessionMark.
  static constexpr uint64_t kMinSession = 12;
  static constexpr uint32_t kMaxKind = 11;
  static constexpr uint32_t kSessionMark = 16;
  static constexpr uint32_t kSessionLengthUnit = 8;
  // The agent's message: the same framing, "AGENT" at 8 and a braced
  // 38-character identifier whose '{' lies within kBraceWindow bytes of 13.
  static constexpr uint64_t kMinAgent = 54;
  static constexpr uint64_t kBraceFrom = 13;
  static constexpr uint64_t kBraceWindow = 12;
  static constexpr uint64_t kBracedIdLast = 37;

  // kDone with NAVERISK pushed; kMoreData while the client's first message
  // is shorter than its test; kNoMatch otherwise.
  InspectFn Inspect;
  InspectFn InspectAgent;

  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr PortRule<NaveriskInspector> kPortRules[] = {
      {kTransportTcp, kSessionPorts[0]},
      {kTransportTcp, kSessionPorts[1]},
      {kTransportTcp, kSessionPorts[2]},
      {kTransportTcp, kAgentPort, PortCall<&NaveriskInspector::InspectAgent>},
  };
  static const ServiceRule<NaveriskInspector> kServiceRules[];
};

}  // namespace zorv

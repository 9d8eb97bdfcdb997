// The sccm plug-in: the configuration-manager client's HTTP requests are
// SCCM (its CCM_POST method, its User-Agents, the /SMS_, /CCM_ and
// /CMApplicationCatalog paths), and a TCP connection that opens with the
// 38-byte control-channel handshake is SCCM with SCCMCTRL on top.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/app_pusher.h"

namespace zorv {

// The request methods the HTTP parser is taught.
extern const char* const kSccmMethods[2];

class SCCMInspector : public DeclaredPlugin<SCCMInspector>, public RuleCallbacks<SCCMInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SCCM", "SCCMCTRL"};
  enum : uint32_t { kSccm, kControl };
  // The whole opening message of the control channel, and where the
  // handshake text lies in it.
  static constexpr uint64_t kOpeningSize = 38;
  static constexpr uint64_t kHandshakeOffset = 6;
  static constexpr uint64_t kHandshakeLength = 29;

  // The two methods, after the port rule and the header rules.
  void OnBind();

  // Bound to no rule.
  InspectFn Inspect;

  // The any-port TCP rule: SCCM and SCCMCTRL when the direction's buffer
  // holds exactly the opening message.
  InspectFn OnControlOpening;
  // First data of any other size than the opening's the rule's first call
  // refuses at once.
  static constexpr FirstDataTest kOpeningTest = FirstDataTest::Sizes(kOpeningSize, kOpeningSize);
  static constexpr PortRule<SCCMInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&SCCMInspector::OnControlOpening>, kPriorityDefault, &kOpeningTest}};

  int32_t ProtocolId() const { return protocol_id(kSccm); }
  int32_t control_id() const { return protocol_id(kControl); }

  // The HTTP header rules: the client's method, its User-Agents and its
  // paths.
  static const ServiceRule<SCCMInspector> kServiceRules[];
};

}  // namespace zorv

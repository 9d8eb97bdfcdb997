// The openvpn plug-in's thread instance: names OPENVPN the TCP and UDP
// connections, on 1194 and on any other port, whose two sides exchange
// the session-opening packets (the answer acknowledges the opener and
// carries its session id).  A recognised connection is then offered to
// the rules of the IP and port store this plug-in hosts for others
// (kModuleOpenvpn, kIfaceIpPortRules, replicated under
// kOpenvpnRulesEvent): plug-ins that learn a VPN service's servers name
// the service there.  When no rule renames it, an OpenvpnDpi follows the
// control channel and hands its TLS to the tls plug-in (openvpn_dpi.h).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/hosted_rule_store.h"
#include "framework/module_ids.h"
#include "openvpn_ids.h"
#include "zorv/parent_dpi.h"

namespace zorv {

class FlowBuffer;

namespace openvpn {

class OpenvpnInspector : public DeclaredPlugin<OpenvpnInspector>, public ParentDpi {
 public:
  static constexpr const char* kProtocols[] = {"OPENVPN"};
  static constexpr uint32_t kModule = kModuleOpenvpn;
  static constexpr const char* kModuleName = "OPENVPN";
  static constexpr SyncEventId kClaimedEvents[] = {kOpenvpnRulesEvent};
  // The opener is kept while the two directions together have delivered
  // fewer packets than this; then the connection is given up.
  static constexpr uint64_t kMaxHandshakePackets = 8;

  // The serialisers of the store's event.
  static bool OnInitPlugin();
  // The thread's store and its handler.
  bool OnInitThread() { return store_.Start(); }
  bool RegisterInterfaces() { return store_.Publish(); }
  // The identifier of the TLS layer's name, which the follower keeps from
  // becoming current.
  void OnBind();
  void OnUnbind() { store_.Withdraw(); }

  // Not a rule member.
  InspectFn Inspect;
  // The session opening, over TCP (each packet after its two-byte length)
  // and over UDP.  kMoreData while the opener waits for its answer; the
  // follower's answer once the pair is recognised; kDone when a rule of
  // the hosted store has renamed the connection; kNoMatch otherwise.
  InspectFn InspectTcp;
  InspectFn InspectUdp;

  // A session opens with a hard reset (opcode 1, 2, 7 or 8 in the top five
  // bits) of 14, 26, 42 or 54 bytes; over TCP behind its two-byte length,
  // whose first byte is then 0.
  static constexpr FirstDataTest kFirstDataTestUdp =
      FirstDataTest::Sizes(14, 54).FirstByteRange(1 << 3, (2 << 3) | 7).AlsoFirstBytes(7 << 3, (8 << 3) | 7);
  static constexpr FirstDataTest kFirstDataTestTcp = FirstDataTest::Sizes(16, 56).FirstBytes(0);
  static constexpr PortRule<OpenvpnInspector> kPortRules[] = {
      {kTransportTcp, 1194, PortCall<&OpenvpnInspector::InspectTcp>},
      {kTransportUdp, 1194, PortCall<&OpenvpnInspector::InspectUdp>},
      {kTransportTcp, 0, PortCall<&OpenvpnInspector::InspectTcp>, kPriorityDefault, &kFirstDataTestTcp},
      {kTransportUdp, 0, PortCall<&OpenvpnInspector::InspectUdp>, kPriorityDefault, &kFirstDataTestUdp},
  };

  // ParentDpi of the hosted store's rules: they see OPENVPN as their
  // parent's protocol and keep no callback with it.
  int32_t GetProtocolId() override { return openvpn_id(); }

  int32_t openvpn_id() const { return protocol_id(); }
  int32_t ssl_id() const { return ssl_id_; }
  IpPortRuleStore* store() const { return store_.get(); }

 private:
  // Judges one session-opening packet of `length` bytes at `start` (the
  // packet without its TCP length); `skip` is where a packet's session id
  // lies after its start in the opposite direction's buffer.
  uint32_t CheckHandshake(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                          uint64_t start, uint64_t length, uint64_t skip);

  HostedIpPortStore store_{kModuleOpenvpn, kOpenvpnRulesEvent};
  int32_t ssl_id_ = 0;
};

}  // namespace openvpn
}  // namespace zorv

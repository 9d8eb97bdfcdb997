// The rtcp plug-in's thread instance: names RTCP and SRTCP from the first
// packet of a UDP flow to an odd port, and hosts the rule store
// (kModuleRtcp, kIfaceIpPortRules) whose rules see the classifying packet
// (replicated under kRtcpRulesEvent).  The store's rules see this instance
// as their parent.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "rtcp_ids.h"
#include "framework/hosted_rule_store.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/parent_dpi.h"

namespace zorv {

class RtcpInspector : public DeclaredPlugin<RtcpInspector>, public ParentDpi {
 public:
  static constexpr const char* kProtocols[] = {"RTCP", "SRTCP"};
  enum : uint32_t { kRtcp, kSrtcp };
  static constexpr uint32_t kModule = kModuleRtcp;
  static constexpr const char* kModuleName = "RTCP";
  // The rule store's event, whose handler is the store.
  static constexpr SyncEventId kClaimedEvents[] = {kRtcpRulesEvent};
  // Every UDP port.
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 0}};
  // A compound packet opens with a version-2 header of 4 bytes: anything
  // else the first call refuses at once.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(4).FirstByteRange(0x80, 0xBF);

  // The serialisers of kRtcpRulesEvent.
  static bool OnInitPlugin() { return HostedIpPortStore::RegisterEvent(kRtcpRulesEvent); }
  // The thread's store and its handler.
  bool OnInitThread() { return store_.Start(); }
  // Publishes (kModuleRtcp, kIfaceIpPortRules).
  bool RegisterInterfaces() { return store_.Publish(); }
  // Withdraws it.
  void OnUnbind() { store_.Withdraw(); }

  InspectFn Inspect;

  // ParentDpi, for the store's rules (also for an SRTCP flow).
  int32_t GetProtocolId() override { return protocol_id(kRtcp); }

  int32_t rtcp_id() const { return protocol_id(kRtcp); }
  int32_t srtcp_id() const { return protocol_id(kSrtcp); }
  IpPortRuleStore* store() const { return store_.get(); }

 private:
  HostedIpPortStore store_{kModuleRtcp, kRtcpRulesEvent};
};

}  // namespace zorv

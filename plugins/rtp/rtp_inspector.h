// The rtp plug-in's thread instance: offers every UDP flow to its RtpDpi
// children (RTP or, with "rtp.enable_srtp", SRTP from the first packets of
// a direction), announces the RTCP flow beside a recognised RTP flow to
// every worker thread (kRtpCompanionEvent), and hosts the media rule store
// (kModuleRtp, kIfaceIpPortRules) whose rules sub-classify the flows it has
// just recognised (kRtpRulesEvent).  The store's rules see this instance as
// their parent.
#pragma once

#include <cstdint>

#include "rtcp_companion.h"
#include "framework/hosted_rule_store.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/parent_dpi.h"
#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "framework/module_ids.h"
#include "framework/slow_inspector.h"
#include "rtp_ids.h"

namespace zorv::rtp {

inline constexpr const char* kEnableSrtpKey = "rtp.enable_srtp";
// Learnt companion rules end at their first use or after this long.
inline constexpr uint32_t kCompanionSeconds = 120;

class RtpInspector : public DeclaredPlugin<RtpInspector, SlowInspector>, public ParentDpi {
 public:
  static constexpr const char* kProtocols[] = {"RTP", "RTCP", "SRTP", "SRTCP"};
  enum : uint32_t { kRtp, kRtcp, kSrtp, kSrtcp };
  static constexpr uint32_t kModule = kModuleRtp;
  static constexpr const char* kModuleName = "RTP";
  // Every UDP flow, on any port.
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 0}};
  // Accept admits no datagram of 12 bytes or fewer, nor one whose version
  // bit is clear.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(13).FirstByteRange(0x80, 0xFF);

  RtpInspector() = default;
  ~RtpInspector() override;

  // The setting and the serialisers of kRtpRulesEvent and kRtpCompanionEvent.
  static bool OnInitPlugin();
  // The thread's store and its handler, the listener.
  bool OnInitThread();
  // Publishes (kModuleRtp, kIfaceIpPortRules).
  bool RegisterInterfaces();
  // The setting.
  void OnBind();
  void OnUnbind();

  // SlowInspector: a first packet of more than 12 bytes with the top bit set.
  bool Accept(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  void CreateInspectors(InspectorChain& chain) override;

  // ParentDpi, for the store's rules.
  int32_t GetProtocolId() override { return rtp_id(); }

  // Companion rule callbacks.
  InspectFn PushRtcp;
  InspectFn PushSrtcp;

  // kRtpCompanionEvent on every worker thread: the companion rule in the
  // ip plug-in's store (kModuleIp, kIfaceIpPortRules).
  void OnSyncEvent(const void* payload, uint32_t size);
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("rtp::RtpInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<RtpInspector> kEvents[] = {{kRtpCompanionEvent, EventCall<&RtpInspector::OnSyncEvent>}};
  // The rule store's event, whose handler is the store.
  static constexpr SyncEventId kClaimedEvents[] = {kRtpRulesEvent};

  // The decision of a flow: pushes `srtp_id` or `rtp_id`, announces the
  // companion of the deciding packet's sender, runs the own store's rules.
  uint32_t Decide(bool srtp, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  static bool ValidateSetting(const char* key, const char* old_value, const char* new_value);
  static void OnSettingChanged(void* object, const char* key, const char* previous, const char* value);

  bool srtp_enabled() const { return srtp_enabled_ != 0; }
  int32_t rtp_id() const { return protocol_id(kRtp); }
  int32_t rtcp_id() const { return protocol_id(kRtcp); }
  int32_t srtp_id() const { return protocol_id(kSrtp); }
  int32_t srtcp_id() const { return protocol_id(kSrtcp); }
  IpPortRuleStore* store() const { return store_.get(); }

 private:
  int32_t srtp_enabled_ = 0;
  HostedIpPortStore store_{kModuleRtp, kRtpRulesEvent};
  bool listening_ = false;
};

// The decimal value of a setting: 0 or 1, -1 for anything else (the empty
// text reads as 0).
int32_t ParseSwitch(const char* value);

}  // namespace zorv::rtp

// The rtp plug-in's thread instance: offers every UDP flow to its RtpDpi
// children (RTP or, with "rtp.enable_srtp", SRTP from the first packets of
// a direction), announces the RTCP flow beside a recognised RTP flow to
// every worker thread (event 55), and hosts the media rule store (277, 5)
// whose rules sub-classify the flows it has just recognised (event 56).
// The store's rules see this instance as their parent.
#pragma once

#include <cstdint>

#include "rtcp_companion.h"
#include "zorv/inspector.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/parent_dpi.h"
#include "framework/plugin.h"
#include "framework/slow_inspector.h"

namespace zorv::rtp {

inline constexpr const char* kEnableSrtpKey = "rtp.enable_srtp";
// Learnt companion rules end at their first use or after this long.
inline constexpr uint32_t kCompanionSeconds = 120;

class RtpInspector : public SlowInspector, public PluginImpl<RtpInspector>, public ParentDpi {
 public:
  RtpInspector() = default;
  ~RtpInspector() override;

  // Handler of event 55, the thread's store and its handler, the listener.
  bool InitThread();
  // Publishes (277, 5).
  bool RegisterInterfaces();
  // Identifiers, the setting, the any-port UDP rule.
  void Initialize();
  void ExitThread();

  // SlowInspector: a first packet of more than 12 bytes with the top bit set.
  bool Accept(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  void CreateInspectors(InspectorChain& chain) override;

  // ParentDpi, for the store's rules.
  int32_t GetProtocolId() override { return rtp_id_; }

  // Companion rule callbacks.
  uint32_t PushRtcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushSrtcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Event 55 on every worker thread: the companion rule in (258, 5).
  void OnSyncEvent(const void* payload, uint32_t size);

  // The decision of a flow: pushes `srtp_id` or `rtp_id`, announces the
  // companion of the deciding packet's sender, runs the own store's rules.
  uint32_t Decide(bool srtp, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  static bool ValidateSetting(const char* key, const char* old_value, const char* new_value);
  static void OnSettingChanged(void* object, const char* key, const char* previous, const char* value);

  bool srtp_enabled() const { return srtp_enabled_ != 0; }
  int32_t rtp_id() const { return rtp_id_; }
  int32_t rtcp_id() const { return rtcp_id_; }
  int32_t srtp_id() const { return srtp_id_; }
  int32_t srtcp_id() const { return srtcp_id_; }
  IpPortRuleStore* store() const { return store_.get(); }

 private:
  int32_t srtp_enabled_ = 0;
  int32_t rtp_id_ = 0;
  int32_t rtcp_id_ = 0;
  lyx::intrusive_ptr<IpPortRuleStore> store_;
  int32_t srtp_id_ = 0;
  int32_t srtcp_id_ = 0;
  bool listening_ = false;
};

// Names, module 277, the setting and the serialisers of events 56 and 55.
bool InitRtpPlugin();

// The decimal value of a setting: 0 or 1, -1 for anything else (the empty
// text reads as 0).
int32_t ParseSwitch(const char* value);

}  // namespace zorv::rtp

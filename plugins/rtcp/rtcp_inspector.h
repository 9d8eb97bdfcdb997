// The rtcp plug-in's thread instance: names RTCP and SRTCP from the first
// packet of a UDP flow to an odd port, and hosts the rule store (279, 5)
// whose rules see the classifying packet (replicated under event 100).
// The store's rules see this instance as their parent.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/parent_dpi.h"
#include "framework/plugin.h"

namespace zorv {

class RtcpInspector : public Inspector, public PluginImpl<RtcpInspector>, public ParentDpi {
 public:
  RtcpInspector() = default;
  ~RtcpInspector() override;

  // The thread's store and its handler.
  bool InitThread();
  // Publishes (279, 5).
  bool RegisterInterfaces();
  // Identifiers and the any-port UDP rule.
  void Initialize();
  void ExitThread();

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // ParentDpi, for the store's rules (also for an SRTCP flow).
  int32_t GetProtocolId() override { return rtcp_id_; }

  int32_t rtcp_id() const { return rtcp_id_; }
  int32_t srtcp_id() const { return srtcp_id_; }
  IpPortRuleStore* store() const { return store_.get(); }

 private:
  int32_t rtcp_id_ = 0;
  int32_t srtcp_id_ = 0;
  lyx::intrusive_ptr<IpPortRuleStore> store_;
};

// Names, module 279 and the serialisers of event 100.
bool InitRtcpPlugin();

}  // namespace zorv

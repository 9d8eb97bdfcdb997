// The hbci plug-in: the German online-banking protocol HBCI (FinTS) on TCP
// and UDP 3000, named by its message header segment
//   "HNHBK:1:" version '+' twelve-digit message size '+'
// and, on TLS, by the server name of the Volksbank banking servers
// (*.fiducia.de), whatever the port.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"

namespace zorv {

class FlowBuffer;

// Whether [start, End) opens with a whole message header segment.
bool IsHbciHeader(const FlowBuffer& b, uint64_t start);

class HbciInspector : public Inspector, public PluginImpl<HbciInspector> {
 public:
  static constexpr uint16_t kPort = 3000;

  // TCP 3000, UDP 3000, then the TLS host rule.
  void Initialize();
  void ExitThread();

  // 0x80 with HBCI pushed unless it is the top; 0x40 (and HBCI no longer
  // current) otherwise.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // The TLS rule's callback: HBCI unless it is the top; 0x80.
  uint32_t PushHbci(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    PushProtocolUnlessTop(conn, hbci_id_);
    return kDone;
  }

  int32_t hbci_id() const { return hbci_id_; }

 private:
  int32_t hbci_id_ = 0;
  ServiceRuleStores stores_;
};

extern const ServiceRule<HbciInspector> kHbciRules[];

bool InitHbciPlugin();

}  // namespace zorv

// The 050plus plug-in's thread instance: names NTT Communications' 050
// calling service 050PLUS by its web hosts, its application's User-Agent,
// its TLS server names, its UDP signalling on port 6060 (a 24-byte length
// word and the "MintWarp" mark), and the RTP media that rtp recognises
// inside the service's media address range.  It learns nothing.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"

namespace zorv {

class FlowBuffer;

namespace O5Oplus {

class O5OplusInspector : public Inspector, public PluginImpl<O5OplusInspector>, public RuleCallbacks<O5OplusInspector> {
 public:
  static constexpr uint16_t kSignallingPort = 6060;

  void Initialize();
  void ExitThread();

  // The signalling signature of a datagram on port 6060.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // 050PLUS pushed and made current, whatever the newest entry.
  uint32_t Push050plus(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return PushProtocolIdAlways(parent, packet, tuple, conn);
  }

  int32_t ProtocolId() const { return id_; }

 private:
  void EditPortRules(bool add);

  int32_t id_ = 0;
  ServiceRuleStores stores_;
};

// One media address range, as texts (IPv4, or IPv6 when it holds ':').
struct AddressRangeRow {
  const char* low;
  const char* high;
};
// The media ranges; the last row's `low` is null.
extern const AddressRangeRow kMediaRanges[];

extern const ServiceRule<O5OplusInspector> k050plusServiceRules[];

// Whether the datagram at `at` (with `available` bytes buffered from it)
// carries the signalling signature.
bool Is050plusSignalling(const FlowBuffer& b, uint64_t at, uint64_t available);

bool InitO5OplusPlugin();

}  // namespace O5Oplus
}  // namespace zorv

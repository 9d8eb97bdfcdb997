// The 050plus plug-in's thread instance: names NTT Communications' 050
// calling service 050PLUS by its web hosts, its application's User-Agent,
// its TLS server names, its UDP signalling on port 6060 (a 24-byte length
// word and the "MintWarp" mark), and the RTP media that rtp recognises
// inside the service's media address range.  It learns nothing.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"

namespace zorv {

class FlowBuffer;

namespace O5Oplus {

class O5OplusInspector : public DeclaredPlugin<O5OplusInspector>, public RuleCallbacks<O5OplusInspector> {
 public:
  static constexpr const char* kProtocols[] = {"050PLUS"};
  static constexpr uint16_t kSignallingPort = 6060;
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, kSignallingPort}};

  // The media ranges in rtp's rule store.
  void OnBind();
  void OnUnbind();

  // The signalling signature of a datagram on port 6060.
  InspectFn Inspect;
  // 050PLUS pushed and made current, whatever the newest entry.
  uint32_t Push050plus(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return AppendProtocolId(parent, packet, tuple, conn);
  }

  // The service's site and hosts, and its application's requests.
  static const ServiceRule<O5OplusInspector> kServiceRules[];

  int32_t ProtocolId() const { return protocol_id(); }

 private:
  void EditMediaRules(bool add);
};

// One media address range, as texts (IPv4, or IPv6 when it holds ':').
struct AddressRangeRow {
  const char* low;
  const char* high;
};
// The media ranges; the last row's `low` is null.
extern const AddressRangeRow kMediaRanges[];

// Whether the datagram at `at` (with `available` bytes buffered from it)
// carries the signalling signature.
bool Is050plusSignalling(const FlowBuffer& b, uint64_t at, uint64_t available);

}  // namespace O5Oplus
}  // namespace zorv

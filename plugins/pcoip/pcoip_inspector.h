// The pcoip plug-in: names PCOIP the PC-over-IP remote-display protocol.
// Its UDP media flows on port 4172 are told by how three 32-bit header
// words move from the first packet of a direction to a later one (one
// PcoipDpi per candidate flow); its TLS set-up by the certificate name of
// a host on port 4172.  On a recognised flow, the session and packet
// priorities of every packet header are reported as the attributes
// "pcoip.session_priority" and "pcoip.packet_priority" (docs/pcoip.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/slow_inspector.h"

namespace zorv {

class AppStack;

namespace pcoip {

// The priority fields of a header's first 16 bits.
struct HeaderPriorities {
  bool reported = false;  // bit 15 set, bits 14 and 13 clear
  uint8_t session = 0;    // bits 10..9
  uint8_t packet = 0;     // bits 8..6
};
HeaderPriorities ReadPriorities(uint16_t x);

class PcoipInspector : public DeclaredPlugin<PcoipInspector, SlowInspector> {
 public:
  static constexpr const char* kProtocols[] = {"PCOIP"};
  static constexpr uint16_t kPcoipPort = 4172;
  static constexpr const char* kSessionPriority = "pcoip.session_priority";
  static constexpr const char* kPacketPriority = "pcoip.packet_priority";
  // The three header words.
  static constexpr uint64_t kHeaderLength = 12;

  static bool OnInitPlugin();
  void OnBind();
  void OnUnbind();

  // SlowInspector: a datagram that holds a whole header.
  bool Accept(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  void CreateInspectors(InspectorChain& chain) override;

  // The certificate rule: PCOIP for a packet from the host's port.
  InspectFn ClassifyTls;
  // Every later packet of a recognised flow: its priorities.
  InspectFn WatchPriorities;

  // Dispatches the priorities of x when it reports them and PCOIP is one
  // of the connection's names; whether it did.
  bool DispatchPriorities(const AppStack& stack, uint16_t x) const;
  // Whether the connection wants metadata and anybody listens.
  bool WantsPriorities(const Conn& conn) const;
  // Registers WatchPriorities for the next data of `direction`.
  void WatchDirection(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, uint32_t direction);

  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, kPcoipPort}};
  static const ServiceRule<PcoipInspector> kServiceRules[];

 private:
  int32_t session_priority_id_ = 0;
  int32_t packet_priority_id_ = 0;
};

// One candidate flow: the header words of each direction's first packet,
// and the test of every later packet against them.
class PcoipDpi : public Inspector {
 public:
  // How far a sequence word may advance between the packets compared.
  static constexpr uint32_t kMaxStep = 5;

  explicit PcoipDpi(PcoipInspector* owner) : owner_(owner) {}
  InspectFn Inspect;

 private:
  struct Words {
    uint32_t w0 = 0, w1 = 0, w2 = 0;
  };
  lyx::intrusive_ptr<PcoipInspector> owner_;
  Words first_[2];
};

}  // namespace pcoip
}  // namespace zorv

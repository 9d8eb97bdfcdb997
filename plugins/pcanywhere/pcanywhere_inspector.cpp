#include "pcanywhere_inspector.h"

#include "framework/packet_view.h"
#include "zorv/conn.h"

namespace zorv {

namespace {

using P = PcanywhereInspector;
constexpr auto kPush = ServiceCallOf<P, &P::AppendProtocolId>;

// A TCP session's opening, and a UDP status query ("ST", 00 01, "C").
constexpr uint8_t kTcpOpening[PcanywhereInspector::kOpeningLength] = {0x00, 0x58, 0x08, 0x00, 0x7D};
constexpr uint8_t kUdpOpening[PcanywhereInspector::kOpeningLength] = {0x53, 0x54, 0x00, 0x01, 0x43};

}  // namespace

// The name in the host's self-signed certificate.
const ServiceRule<PcanywhereInspector> PcanywhereInspector::kServiceRules[] = {
    {StoreTls, "Host", "pcAnywhere*", kPush},
    ServiceRuleEnd<PcanywhereInspector>(),
};

uint32_t PcanywhereInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadPacketView(*conn);
  if (v.mine + v.theirs > kMaxPackets) return Refuse(*conn);
  if (v.size < kOpeningLength) return kMoreData;
  const uint8_t* opening = tuple.proto == kTransportTcp   ? kTcpOpening
                           : tuple.proto == kTransportUdp ? kUdpOpening
                                                          : nullptr;
  if (!opening || !v.Equals(0, opening, kOpeningLength)) return kMoreData;
  return AppendProtocolId(parent, packet, tuple, conn);
}

}  // namespace zorv

#include "teamviewer_inspector.h"

#include "framework/packet_view.h"
#include "zorv/conn.h"

namespace zorv {

namespace {

using T = TeamviewerInspector;
constexpr auto kPush = ServiceCall<&T::Inspect>;

constexpr uint8_t kMagic[] = {0x17, 0x24};
constexpr uint64_t kTcpLengthOffset = 3;
constexpr uint64_t kDatagramMagicOffset = 3;
constexpr uint64_t kDatagramLengthOffset = 6;
constexpr uint64_t kDatagramKindOffset = 8;
constexpr uint8_t kDatagramKinds[] = {1, 2, 5};

bool IsUdpKind(uint8_t kind) {
  for (uint8_t k : kDatagramKinds)
    if (k == kind) return true;
  return false;
}

}  // namespace

const ServiceRule<TeamviewerInspector> TeamviewerInspector::kServiceRules[] = {
    {StoreHttp | StoreTls, "Host", "*.teamviewer.com", kPush},
    ServiceRuleEnd<TeamviewerInspector>(),
};

uint32_t TeamviewerInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  return AppendProtocolId(parent, packet, tuple, conn);
}

uint32_t TeamviewerInspector::InspectTcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadPacketView(*conn);
  if (v.size < kTcpHeader || !v.Equals(0, kMagic, sizeof kMagic) ||
      v.GetUInt16LE(kTcpLengthOffset) + kTcpHeader != v.size)
    return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

uint32_t TeamviewerInspector::InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  PacketView v = ReadPacketView(*conn);
  static constexpr uint8_t kZeros[kUdpPrefix] = {};
  if (v.Equals(0, kZeros, kUdpPrefix)) {
    v.start += kUdpPrefix;
    v.size -= kUdpPrefix;
  }
  if (v.size < kMinUdp || !v.Equals(kDatagramMagicOffset, kMagic, sizeof kMagic) ||
      v.GetUInt16LE(kDatagramLengthOffset) + kUdpPrefix != v.size || !IsUdpKind(v.At(kDatagramKindOffset)))
    return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

}  // namespace zorv

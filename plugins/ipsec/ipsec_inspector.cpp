#include "ipsec_inspector.h"

#include "zorv/broker.h"
#include "zorv/classification.h"
#include "zorv/conn.h"
#include "framework/protocol_demux.h"
#include "framework/module_ids.h"

namespace zorv::ipsec {

namespace {

// SPI and sequence number in front of the payload.
constexpr uint32_t kEspHeader = 8;
// The ESP trailer's pad length and next header.
constexpr uint32_t kEspTrailer = 2;
constexpr uint32_t kIpv6Header = 40;
// Non-ESP marker and IKE header.
constexpr uint64_t kIkeMinimum = 32;

IpProtocolDemux* Demux(uint32_t module) { return InterfaceBroker::Get<IpProtocolDemux>(module, kIfaceDemux); }

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return uint32_t{Be16(p)} << 16 | Be16(p + 2); }

// Whether `h` bytes at `p` are an IPv4 header whose checksum verifies:
// the one's-complement sum of its 16-bit words folds to 0xFFFF.
bool ChecksumVerifies(const uint8_t* p, uint32_t h) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i + 1 < h; i += 2) sum += Be16(p + i);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return sum == 0xFFFF;
}

// The start of an ESP packet with its protocol pushed, or null when the
// packet is too short (then the answer is no match).
const uint8_t* StartEsp(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn, int32_t esp_id, uint32_t* r) {
  *r = packet.Remaining();
  if (!packet.data || *r < 10) return nullptr;
  if (conn) conn->app_stack.Push(esp_id, true);
  return packet.data + packet.offset;
}

bool Decapsulating(const lyx::intrusive_ptr<Conn>& conn) { return conn && (conn->flags & ConnFlags::Decapsulate); }

}  // namespace

void IpsecInspector::OnBind() {
  if (IpProtocolDemux* d = Demux(kModuleIp))
    d->Insert(kEspProtocol, InspectorCallback::Bind<&IpsecInspector::InspectEsp4>(this));
  if (IpProtocolDemux* d = Demux(kModuleIpv6))
    d->Insert(kEspProtocol, InspectorCallback::Bind<&IpsecInspector::InspectEsp6>(this));
}

void IpsecInspector::OnUnbind() {
  if (IpProtocolDemux* d = Demux(kModuleIp)) d->Erase(kEspProtocol, this);
  if (IpProtocolDemux* d = Demux(kModuleIpv6)) d->Erase(kEspProtocol, this);
}

uint32_t IpsecInspector::InspectEsp4(ParentDpi*, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  uint32_t r = 0;
  const uint8_t* esp = StartEsp(packet, conn, protocol_id(kEsp), &r);
  if (!esp) return kNoMatch;
  if (!Decapsulating(conn) || r < 30) return kDone;
  // Null encryption leaves an IPv4 header with a valid checksum in front.
  const uint8_t* inner = esp + kEspHeader;
  if (inner[0] >> 4 != 4) return kDone;
  const uint32_t h = (inner[0] & 0x0F) * 4u;
  if (kEspHeader + h > r || h < 20 || !ChecksumVerifies(inner, h)) return kDone;
  const uint32_t total = Be16(inner + 2);
  if (kEspHeader + total + kEspTrailer > r) return kDone;
  ReinjectPacket(Classification::Instance(), Classification::kIpv4, inner, total, nullptr);
  return kReinjected;
}

uint32_t IpsecInspector::InspectEsp6(ParentDpi*, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  uint32_t r = 0;
  const uint8_t* esp = StartEsp(packet, conn, protocol_id(kEsp), &r);
  if (!esp) return kNoMatch;
  constexpr uint32_t kMinimum = kEspHeader + kIpv6Header + kEspTrailer;
  if (!Decapsulating(conn) || r < kMinimum) return kDone;
  const uint8_t* inner = esp + kEspHeader;
  if (inner[0] >> 4 != 6) return kDone;
  const uint32_t payload = Be16(inner + 4);
  if (payload > r - kMinimum) return kDone;
  ReinjectPacket(Classification::Instance(), Classification::kIpv6, inner, payload + kIpv6Header, nullptr);
  return kReinjected;
}

uint32_t IpsecInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.read_position;
  const uint64_t a = b.End() > p ? b.End() - p : 0;
  uint8_t head[kIkeMinimum];
  if (a >= kIkeMinimum && b.Copy(head, p, kIkeMinimum) && Be32(head) == 0 && Be32(head + 28) == a - 4) {
    conn->app_stack.Push(protocol_id(kIpsec), true);
    return kDone;
  }
  conn->app_stack.ResetCurrent(protocol_id(kIpsec));
  return kNoMatch;
}

}  // namespace zorv::ipsec

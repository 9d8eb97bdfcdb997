#include "bjnp_inspector.h"

#include "framework/packet_view.h"

namespace zorv {

namespace {

constexpr uint64_t kHeaderLength = 16;
constexpr uint64_t kPayloadLengthAt = 12;
constexpr uint64_t kMagicLength = 4;

// Each byte of the magic on its own: "BJNP" of printers, "BJNB" of
// scanners and the same letters in other orders.
bool IsMagicLetter(uint8_t c) { return c == 'B' || c == 'J' || c == 'N' || c == 'P'; }

// The payload length is read little-endian.
bool LengthFitsPacket(const PacketView& v) {
  const uint64_t payload = v.size - kHeaderLength;
  return v.data->GetUInt32LE(v.start + kPayloadLengthAt) == payload;
}

}  // namespace

uint32_t BjnpInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadPacketView(*conn);
  bool named = v.size >= kHeaderLength && LengthFitsPacket(v);
  for (uint64_t i = 0; named && i < kMagicLength; ++i) named = IsMagicLetter(v.At(i));
  if (!named) return Refuse(*conn);
  conn->app_stack.Push(protocol_id(kBjnp), true);
  if (v.size == kHeaderLength) conn->app_stack.Push(protocol_id(kDiscovery), false);
  return kDone;
}

}  // namespace zorv

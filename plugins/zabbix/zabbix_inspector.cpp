#include "zabbix_inspector.h"

#include "framework/packet_view.h"

namespace zorv {

namespace {

constexpr char kMagic[] = "ZBXD";
constexpr uint64_t kMagicLength = 4;
constexpr char kPlainHeader[] = "ZBXD\x01";
constexpr uint64_t kHeaderAloneLength = 5;
constexpr uint8_t kFlagProtocol = 0x01;
constexpr uint8_t kFlagLarge = 0x04;   // 8-byte data and reserved lengths
constexpr uint8_t kKnownFlags = 0x07;  // protocol, compressed, large
// Magic, flags, then the data length and the reserved (uncompressed) length.
constexpr uint64_t kFramedHeaderLength = 13;
constexpr uint64_t kLargeHeaderLength = 21;
constexpr uint64_t kLengthFieldLength = 8;
// A message larger than a server or an agent accepts.
constexpr uint64_t kMaxDataLength = uint64_t{1} << 30;

}  // namespace

bool ZabbixInspector::IsHeaderAlone(const PacketView& v) {
  return v.size == kHeaderAloneLength && v.Equals(0, kPlainHeader, kHeaderAloneLength);
}

bool ZabbixInspector::IsFramedMessage(const PacketView& v) {
  if (v.size < kFramedHeaderLength || !v.Equals(0, kMagic, kMagicLength)) return false;
  const uint8_t flags = v.At(4);
  if (!(flags & kFlagProtocol) || (flags & ~kKnownFlags)) return false;
  const bool large = flags & kFlagLarge;
  const uint64_t header = large ? kLargeHeaderLength : kFramedHeaderLength;
  if (v.size < header) return false;
  uint64_t length = v.data->GetUInt32LE(v.start + 5);
  if (large) length |= uint64_t{v.data->GetUInt32LE(v.start + 9)} << 32;
  // An empty or oversized message is none; the piece may hold the start of
  // the announced data but nothing beyond it.
  return length != 0 && length <= kMaxDataLength && v.size - header <= length;
}

bool ZabbixInspector::IsLengthThenData(const PacketView& v) {
  if (v.size <= kLengthFieldLength) return false;
  if (v.data->GetUInt16LE(v.start) != v.size - kLengthFieldLength) return false;
  for (uint64_t i = 2; i < kLengthFieldLength; ++i)
    if (v.At(i) != 0) return false;
  return true;
}

uint32_t ZabbixInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadPacketView(*conn);
  bool named = false;
  if (v.direction == 1) {
    // The answer to the client's one opening piece.
    named = v.theirs == 1 && (IsHeaderAlone(v) || IsFramedMessage(v));
  } else if (v.start == 0) {
    if (IsFramedMessage(v)) {
      named = true;
    } else if ((v.size >= 2 && v.At(v.size - 1) == '\n') || IsHeaderAlone(v)) {
      return kMoreData;
    }
  } else {
    named = IsLengthThenData(v);
  }
  if (!named) return Refuse(*conn);
  return Accept(*conn);
}

}  // namespace zorv

#include "ntp_inspector.h"

#include "framework/packet_view.h"

namespace zorv {

namespace {

constexpr uint64_t kHeaderLength = 48;
constexpr uint8_t kModeReserved = 0;
constexpr uint8_t kModePrivate = 7;  // ntpdc's control messages
constexpr uint8_t kMaxPoll = 17;     // log2 seconds
constexpr uint8_t kMaxStratum = 16;  // 16: unsynchronised
// A zero request: bytes 1 to 39 are zero, the transmit timestamp follows.
constexpr uint64_t kZeroRequestEnd = 40;

}  // namespace

bool NtpInspector::IsPlainHeader(const PacketView& v, uint8_t version, uint8_t mode) {
  if (mode == kModeReserved || v.At(2) > kMaxPoll || v.At(1) > kMaxStratum) return false;
  // Version 4 may carry extension fields and a MAC after the header.
  return version == 4 || v.size == kHeaderLength;
}

bool NtpInspector::IsZeroRequest(const PacketView& v, uint8_t mode) {
  if (mode == kModeReserved || mode == kModePrivate || v.size != kHeaderLength) return false;
  for (uint64_t i = 1; i < kZeroRequestEnd; ++i)
    if (v.At(i) != 0) return false;
  return true;
}

uint32_t NtpInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadPacketView(*conn);
  if (v.size < kHeaderLength) return kNoMatch;
  const uint8_t version = (v.At(0) >> 3) & 7;
  const uint8_t mode = v.At(0) & 7;
  bool named = false;
  if (version == 3 || version == 4) {
    named = mode != kModePrivate && (IsPlainHeader(v, version, mode) || IsZeroRequest(v, mode));
  } else if (version < 3) {
    named = IsZeroRequest(v, mode);
  }
  if (!named) return Refuse(*conn);
  return Accept(*conn);
}

}  // namespace zorv

#include "tacacs_inspector.h"

namespace zorv {

namespace {

constexpr uint64_t kHeaderLength = 12;
constexpr uint8_t kMajorVersion = 0xC;
constexpr uint8_t kMaxMinorVersion = 1;
// Flags other than "unencrypted" (0x01) and "single connection" (0x04).
constexpr uint8_t kUnknownFlags = 0xFA;
constexpr uint8_t kMaxType = 3;  // authentication, authorisation, accounting

}  // namespace

uint32_t TacacsInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p0 = b.Begin();
  bool named = false;
  // The whole header is buffered before any of it is read; the header alone
  // decides (the body length is not looked at).
  if (conn->GetDirection() == 0 && b.Size() >= kHeaderLength) {
    const uint8_t version = b.At(p0);
    const uint8_t type = b.At(p0 + 1);
    named = (version >> 4) == kMajorVersion && (version & 0x0F) <= kMaxMinorVersion && type >= 1 && type <= kMaxType &&
            b.At(p0 + 2) == 1 && (b.At(p0 + 3) & kUnknownFlags) == 0;
  }
  if (!named) return Refuse(*conn);
  return Accept(*conn);
}

}  // namespace zorv

// The framings the SAP recognisers test.  Every test reads [at, End) of one
// direction's buffer and compares only bytes it has checked are there.
#include "zorv/flow_buffer.h"
#include "sap_inspector.h"

namespace zorv {

namespace {

constexpr uint64_t kLengthField = 4;

uint64_t Buffered(const FlowBuffer& b, uint64_t at) { return at < b.End() ? b.End() - at : 0; }

// The 32-bit big-endian length at `at` counts the bytes after it, and they
// are exactly the buffered ones.
bool LengthIsFrame(const FlowBuffer& b, uint64_t at, uint64_t n) {
  return uint64_t{b.GetUInt32(at)} + kLengthField == n;
}

constexpr uint8_t kAllOnes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kMarkerTail[10] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr char kMessageServer[] = "**MESSAGE**";

constexpr char kGiop[] = "GIOP";
constexpr uint64_t kGiopHeader = 12;
constexpr uint8_t kGiopLastFlags = 7;
constexpr char kComponent[] = "component=";
constexpr uint64_t kComponentLength = 10;
// The name starts one byte past the '=' (the byte after it is skipped).
constexpr uint64_t kNameOffset = 11;
struct GiopComponent {
  const char* name;
  uint64_t length;
  uint64_t shortest;  // the least message that can hold it
};
constexpr GiopComponent kComponents[] = {
    {"EnCOMSessionMgr", 15, 38},
    {"BIPSDK", 6, 28},
};

constexpr char kMaxdb[] = "MAXDB";

}  // namespace

bool IsMarkedFrame(const FlowBuffer& b, uint64_t at) {
  const uint64_t n = Buffered(b, at);
  return n >= 19 && LengthIsFrame(b, at, n) && b.Compare(at + 4, kAllOnes, sizeof kAllOnes) == 0 &&
         b.Compare(at + 9, kMarkerTail, sizeof kMarkerTail) == 0;
}

bool IsMessageServerFrame(const FlowBuffer& b, uint64_t at) {
  const uint64_t n = Buffered(b, at);
  return n >= 15 && LengthIsFrame(b, at, n) && b.Compare(at + 4, kMessageServer, sizeof kMessageServer - 1) == 0;
}

bool IsBusinessObjectsGiop(const FlowBuffer& b, uint64_t at) {
  const uint64_t n = Buffered(b, at);
  if (n < 22 || b.Compare(at, kGiop, 4) != 0 || b.At(at + 4) != 1) return false;
  const uint8_t flags = b.At(at + 6);
  if (flags > kGiopLastFlags) return false;
  const uint32_t size = (flags & 1) ? b.GetUInt32LE(at + 8) : b.GetUInt32(at + 8);
  if (uint64_t{size} + kGiopHeader != n) return false;
  const uint64_t end = b.End();
  const uint64_t found = b.Find(at + kGiopHeader, kComponent, kComponentLength);
  if (found >= end || end - found <= kNameOffset) return false;
  const uint64_t name = found + kNameOffset;
  for (const GiopComponent& c : kComponents)
    if (n >= c.shortest && end - name >= c.length && b.Compare(name, c.name, c.length) == 0) return true;
  return false;
}

bool IsMaxdbPacket(const FlowBuffer& b, uint64_t at) {
  const uint64_t n = Buffered(b, at);
  if (n < 9 || (b.GetUInt32(at) != n && b.GetUInt32LE(at) != n)) return false;
  return b.Find(at + kLengthField, kMaxdb, sizeof kMaxdb - 1) < b.End();
}

bool IsSybaseHeader(const FlowBuffer& b, uint64_t at, uint16_t first) {
  static constexpr uint8_t kZeros[4] = {0, 0, 0, 0};
  const uint64_t n = Buffered(b, at);
  return n >= 8 && b.GetUInt16(at) == first && b.GetUInt16(at + 2) == n && b.Compare(at + 4, kZeros, 4) == 0;
}

}  // namespace zorv

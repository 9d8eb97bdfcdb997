// The three framings of the messenger: command lines, remote-control
// frames and voice frames.  Each check reads the packet's direction from
// its first buffered byte; bytes that are not buffered read as 0.
#include "nateon_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {
namespace {

// Four letters and a space each.
constexpr const char* kCommands[] = {"NCPT ", "PVER ", "RCON ", "ENTR ", "USER ", "ATHC ", "PBLK ", "FILE ",
                                     "LSIN ", "FLRM ", "WHSP ", "REQS ", "JOIN ", "FRIN ", "REQ2 ", nullptr};
constexpr uint64_t kCommandSize = 5;
// A reply that opens a file transfer.
constexpr char kFileReply[] = "FRIN";

// The fixed 12-byte frame a remote-control server may open with.
constexpr uint8_t kRemoteGreeting[] = {0x04, 0x00, 0x00, 0x00, 0xB9, 0x9C, 0x00};
constexpr uint64_t kRemoteGreetingSize = 12;

constexpr uint8_t kVoiceMagic[] = {0x1A, 0xBC};
constexpr uint8_t kVoiceAudio = 0x10;
constexpr uint8_t kVoiceControl = 0x20;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The packet's direction as the checks see it.
struct View {
  const FlowBuffer* b;
  uint64_t start;  // first buffered offset
  uint64_t n;      // contiguous bytes from start
  uint64_t own;    // packets of this direction, the current one included
  uint64_t other;  // packets of the other direction
  uint8_t direction;
};

View Look(Conn& conn) {
  const FlowBuffer& b = conn.DirectionBuffer();
  const uint64_t start = b.Begin();
  return View{&b, start, b.End() - start, b.PacketCount(), conn.OtherBuffer().PacketCount(), conn.GetDirection()};
}

// A u32 little-endian length that counts the bytes after the first `header`.
bool LengthDescribes(const View& v, uint64_t header) {
  return v.n >= header && uint64_t{v.b->GetUInt32LE(v.start)} + header == v.n;
}

}  // namespace

bool StartsWithNateonCommand(const FlowBuffer& b, uint64_t start) {
  for (const char* const* c = kCommands; *c; ++c)
    if (b.CaseCompare(start, *c, kCommandSize) == 0) return true;
  return false;
}

uint32_t NateonInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const View v = Look(*conn);
  if (v.direction == 0) {
    const bool first_command = v.other == 0 && StartsWithNateonCommand(*v.b, v.start) &&
                               v.n > kCommandSize && IsDigit(v.b->At(v.start + kCommandSize));
    return first_command ? kMoreData : kNoMatch;
  }
  if (v.other == 0 || !StartsWithNateonCommand(*v.b, v.start)) return kNoMatch;
  PushProtocolAlways(conn, ProtocolId());
  if (v.b->CaseCompare(v.start, kFileReply, sizeof kFileReply - 1) == 0) conn->app_stack.Push(natefile_id(), false);
  return kDone;
}

uint32_t NateonInspector::InspectNatermt(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const View v = Look(*conn);
  const FlowBuffer& b = *v.b;
  if (v.direction == 0) {
    if (v.own == 1) {
      // Length of what follows the 8-byte header; its top three bytes and
      // the u16 at 6 are zero.
      const bool ok = LengthDescribes(v, 8) && b.At(v.start + 1) == 0 && b.At(v.start + 2) == 0 &&
                      b.At(v.start + 3) == 0 && b.GetUInt16LE(v.start + 6) == 0;
      return ok ? kMoreData : kNoMatch;
    }
    if (v.own <= 3) return LengthDescribes(v, 4) ? kMoreData : kNoMatch;
    return kNoMatch;
  }
  if (v.other == 0 || v.own != 1) return kNoMatch;
  const bool greeting = v.n == kRemoteGreetingSize && b.Compare(v.start, kRemoteGreeting, sizeof kRemoteGreeting) == 0;
  if (!greeting && !LengthDescribes(v, 4)) return kNoMatch;
  PushProtocolAlways(conn, ProtocolId());
  conn->app_stack.Push(natermt_id(), false);
  return kDone;
}

uint32_t NateonInspector::InspectNatephn(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const View v = Look(*conn);
  const FlowBuffer& b = *v.b;
  const uint8_t kind = b.At(v.start + 5);
  if (v.n < 6 || b.Compare(v.start, kVoiceMagic, sizeof kVoiceMagic) != 0 ||
      uint64_t{b.GetUInt16LE(v.start + 2)} + 4 != v.n || (kind != kVoiceAudio && kind != kVoiceControl))
    return kNoMatch;
  if (v.own + v.other == 1) return kMoreData;
  PushProtocolAlways(conn, ProtocolId());
  conn->app_stack.Push(natephn_id(), false);
  return kDone;
}

}  // namespace zorv

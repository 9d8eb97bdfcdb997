#include "pjl_inspector.h"

#include "framework/packet_view.h"

namespace zorv {

namespace {

constexpr char kUniversalExit[] = "\x1b%-12345X";
constexpr uint64_t kUniversalExitLength = 9;

}  // namespace

uint32_t PjlInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadPacketView(*conn);
  if (!v.Equals(0, kUniversalExit, kUniversalExitLength)) return kNoMatch;
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

}  // namespace zorv

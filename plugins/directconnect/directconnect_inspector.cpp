// The commands that name a connection or a datagram.
#include "directconnect_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/murb_c.h"

namespace zorv {
namespace {

struct Command {
  const char* text;
};
// The first commands of a connection: the hub's challenge, a client's
// nickname to a peer.
constexpr Command kStreamCommands[] = {{"$MyNick "}, {"$Lock"}};
// After the "$" of a datagram: search results, a hub ping, an upload slot,
// a search, an invitation.
constexpr Command kDatagramCommands[] = {{"SR"}, {"Ping"}, {"Up"}, {"Search"}, {"ConnectToMe"}};
constexpr char kCommandStart = '$';
constexpr char kCommandEnd = '|';

bool StartsWithOneOf(const FlowBuffer& b, uint64_t at, const Command* commands, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (b.Compare(at, commands[i].text, murb_strlen(commands[i].text)) == 0) return true;
  return false;
}

}  // namespace

uint32_t DirectConnectInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || tuple.sport <= kHighestReservedPort) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (b.End() == b.Begin()) return kNoMatch;
  if (StartsWithOneOf(b, b.Begin(), kStreamCommands, CountOf(kStreamCommands))) {
    conn->app_stack.Push(protocol_id(), true);
    return kDone;
  }
  return b.At(b.End() - 1) == kCommandEnd ? kMoreData : kNoMatch;
}

uint32_t DirectConnectInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || tuple.sport <= kHighestReservedPort) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (b.End() == b.Begin() || b.At(b.Begin()) != kCommandStart) return kNoMatch;
  if (!StartsWithOneOf(b, b.Begin() + 1, kDatagramCommands, CountOf(kDatagramCommands))) return kNoMatch;
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

}  // namespace zorv

#include "pop3_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/parent_dpi.h"

namespace zorv {

namespace {

struct Greeting {
  const char* text;
  uint64_t length;
};
constexpr Greeting kGreetings[] = {{"+OK", 3}, {"-ERR", 4}};

}  // namespace

uint32_t Pop3Inspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (conn->GetDirection() & 1) {
    FlowBuffer& b = conn->DirectionBuffer();
    const uint64_t at = b.read_position < b.Begin() ? b.Begin() : b.read_position;
    const uint64_t a = b.End() > at ? b.End() - at : 0;
    for (const Greeting& g : kGreetings) {
      if (a == 0) break;
      const uint64_t n = a < g.length ? a : g.length;
      if (b.CaseCompare(at, g.text, n) != 0) continue;
      if (a < g.length) {
        b.Sync();
        return kMoreData;
      }
      PushProtocolUnlessTop(conn, protocol_id());
      if (!AttributesWanted(*conn) || !parent) return kDone;
      lyx::intrusive_ptr<Pop3Dpi> dpi(new (kLocalPool) Pop3Dpi(this, this));
      if (!dpi) {
        ThrowError(kErrorNoMemory);
        return kDone;
      }
      // The status line that named the connection is not parsed.
      parent->RegisterCallback(conn, 0, dpi.get(), Inspector::Data);
      return kKeepAttributes;
    }
  }
  conn->app_stack.ResetCurrent(protocol_id());
  return kNoMatch;
}

}  // namespace zorv

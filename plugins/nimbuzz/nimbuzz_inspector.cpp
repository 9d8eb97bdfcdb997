#include "nimbuzz_inspector.h"

#include "zorv/conn.h"
#include "zorv/protocol.h"

namespace zorv {
namespace {

// Pushes or appends one identifier; 0 (a protocol whose plug-in is not
// loaded) is never pushed.
void PushId(lyx::intrusive_ptr<Conn>& conn, int32_t id, bool current) {
  if (conn && id != 0) conn->app_stack.Push(id, current);
}

}  // namespace

void NimbuzzInspector::OnBind() { amazon_id_ = GetProtocolId("AMAZONWS"); }

uint32_t NimbuzzInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t NimbuzzInspector::PushNimbuzz(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushId(conn, protocol_id(kNbuzz), true);
  return kDone;
}

uint32_t NimbuzzInspector::PushWorld(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushId(conn, protocol_id(kNbuzz), true);
  PushId(conn, protocol_id(kWorld), false);
  return kDone;
}

uint32_t NimbuzzInspector::PushMms(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushId(conn, protocol_id(kNbuzz), true);
  PushId(conn, protocol_id(kMms), false);
  return kDone;
}

uint32_t NimbuzzInspector::PushBucket(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushId(conn, amazon_id_, false);
  PushId(conn, protocol_id(kNbuzz), true);
  return kDone;
}

}  // namespace zorv

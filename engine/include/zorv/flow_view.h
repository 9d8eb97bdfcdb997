// The views of a connection's flow buffers that a chain walk and a
// connection's waiting callback give each inspector they call
// (docs/flow-buffers.md): the inspector reads the piece being delivered and
// the bytes it kept itself, at its own read position, whatever the other
// inspectors of the chain kept or moved.
#pragma once

#include <cstdint>

#include "zorv/conn.h"
#include "zorv/inspector_callback.h"

namespace zorv {

// The reader a callback reads as: the address its code is called with and
// that code.
inline FlowReader ReaderOf(const InspectorCallback& callback) {
  const uintptr_t object = reinterpret_cast<uintptr_t>(callback.object());
  return FlowReader{object + static_cast<uintptr_t>(static_cast<intptr_t>(callback.adjust())),
                    reinterpret_cast<uintptr_t>(callback.code())};
}

// Whether the connection's buffers are to give views now: a delivery is
// under way and no view is entered yet.  Inside an inspector's view (a
// parent's own chain, run from that inspector's call) every callback reads
// through the inspector's view.
inline bool ViewsWanted(const Conn* conn) {
  if (!conn) return false;
  const FlowBuffer& b = conn->buffers[conn->direction & 1];
  return b.Delivering() && !b.Viewing();
}

inline void BeginViews(Conn& conn) {
  conn.buffers[0].BeginViews();
  conn.buffers[1].BeginViews();
}

inline void EndViews(Conn& conn) {
  conn.buffers[0].EndViews();
  conn.buffers[1].EndViews();
}

inline void EnterViews(Conn& conn, const FlowReader& reader) {
  conn.buffers[conn.direction & 1].SetReader(reader);
  conn.buffers[0].EnterView(reader);
  conn.buffers[1].EnterView(reader);
}

inline void LeaveViews(Conn& conn, const FlowReader& reader) {
  conn.buffers[0].LeaveView(reader);
  conn.buffers[1].LeaveView(reader);
}

inline void ForgetViews(Conn& conn, const FlowReader& reader) {
  conn.buffers[0].ForgetView(reader);
  conn.buffers[1].ForgetView(reader);
}

// Holds a reader's views of both buffers around one call, when wanted.
class FlowViewScope {
 public:
  FlowViewScope(Conn* conn, const FlowReader& reader) : conn_(ViewsWanted(conn) ? conn : nullptr), reader_(reader) {
    if (!conn_) return;
    BeginViews(*conn_);
    EnterViews(*conn_, reader_);
  }
  ~FlowViewScope() {
    if (!conn_) return;
    LeaveViews(*conn_, reader_);
    EndViews(*conn_);
  }
  FlowViewScope(const FlowViewScope&) = delete;
  FlowViewScope& operator=(const FlowViewScope&) = delete;

 private:
  Conn* conn_;
  FlowReader reader_;
};

}  // namespace zorv

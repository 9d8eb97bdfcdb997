// Pushes onto a connection's protocol list, and the pushers built on them.
#include "zorv/app_stack.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/memtag_guard.h"

namespace zorv {

AppStack::iterator AppStack::Push(int32_t id, bool set_current) {
  MemTagGuard tag(MemTagGuard::kCategory, kMemConnection << 16);
  iterator node = insert(end(), id);
  if (node == end()) {
    if (empty()) return end();
    erase(begin());
    node = insert(end(), id);
    if (node == end()) return end();
  }
  if (set_current) SetCurrent(id);
  return node;
}

AppStack::iterator AppStack::PushFront(int32_t id) {
  MemTagGuard tag(MemTagGuard::kCategory, kMemConnection << 16);
  iterator node = insert(begin(), id);
  if (node == end() && !empty()) {
    erase(back());
    node = insert(begin(), id);
  }
  return node;
}

void PushProtocolUnlessTop(lyx::intrusive_ptr<Conn>& conn, int32_t id) {
  if (conn) conn->app_stack.PushUnlessTop(id);
}

void PushProtocolAlways(lyx::intrusive_ptr<Conn>& conn, int32_t id) {
  if (conn) conn->app_stack.Push(id, true);
}

void PushTwoProtocols(lyx::intrusive_ptr<Conn>& conn, int32_t first, int32_t second) {
  if (!conn) return;
  conn->app_stack.Push(first, true);
  conn->app_stack.Push(second, false);
}

void PushAppThenMedia(lyx::intrusive_ptr<Conn>& conn, int32_t app, int32_t media) {
  if (!conn || conn->app_stack.Top() == app) return;
  PushTwoProtocols(conn, app, media);
}

uint32_t AppPusher::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, id_);
  return kDone;
}

}  // namespace zorv

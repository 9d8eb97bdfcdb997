// For its scope, an inner classifier (a tunnel's inner stream) works on
// the outer connection's protocol list, entries and current identifier,
// so that whatever the inner classification pushes lands on the outer
// connection; the thread's active connection stays the outer one.
#pragma once

#include "zorv/app_stack.h"
#include "zorv/conn.h"

namespace zorv {

class LentAppStack {
 public:
  LentAppStack(Conn& outer, Conn& inner) : outer_(outer), inner_(inner), active_(Conn::l_active_conn) { Trade(); }
  ~LentAppStack() {
    Trade();
    Conn::l_active_conn = active_;
  }
  LentAppStack(const LentAppStack&) = delete;
  LentAppStack& operator=(const LentAppStack&) = delete;

 private:
  void Trade() {
    AppStack kept(static_cast<AppStack&&>(outer_.app_stack));
    outer_.app_stack = static_cast<AppStack&&>(inner_.app_stack);
    inner_.app_stack = static_cast<AppStack&&>(kept);
  }

  Conn& outer_;
  Conn& inner_;
  Conn* active_;
};

}  // namespace zorv

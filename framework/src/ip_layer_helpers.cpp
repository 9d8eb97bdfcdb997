#include "framework/ip_layer_helpers.h"

#include "zorv/app_stack.h"
#include "zorv/conn.h"

namespace zorv {

void ResetConn(Conn* conn) {
  if (!conn) return;
  conn->app_stack.clear();
  conn->app_word = 0;
  conn->flags = (conn->flags & ~uint32_t{ConnFlags::PolicyMask}) | (Conn::l_default_policy & ConnFlags::PolicyMask);
  conn->state = 1;
}

Conn* ActiveConn() { return Conn::l_active_conn; }

namespace {

void PushBottom(AppStack& stack, int32_t id, bool listed) {
  if (stack.empty()) {
    stack.Push(id, true);
  } else if (!listed) {
    stack.PushFront(id);
  }
}

}  // namespace

void PushBottomUnlessFirst(AppStack& stack, int32_t id) {
  PushBottom(stack, id, !stack.empty() && *stack.begin() == id);
}

void PushBottomUnlessFirst(Conn* conn, int32_t id) {
  if (conn) PushBottomUnlessFirst(conn->app_stack, id);
}

void PushBottomUnlessListed(AppStack& stack, int32_t id) { PushBottom(stack, id, stack.Contains(id)); }

void PushBottomUnlessListed(Conn* conn, int32_t id) {
  if (conn) PushBottomUnlessListed(conn->app_stack, id);
}

bool IsBooleanSetting(const char*, const char*, const char* new_value) {
  return new_value && (new_value[0] == '0' || new_value[0] == '1') && new_value[1] == '\0';
}

}  // namespace zorv

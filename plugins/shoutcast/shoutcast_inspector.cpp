#include "shoutcast_inspector.h"

#include "zorv/conn.h"

namespace zorv {

uint32_t ShoutcastInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  AppStack& stack = conn->app_stack;
  // The oldest HTTP entry takes the stream's name where it stands.
  AppStack::iterator it = stack.find(protocol_id(kHttp));
  if (it != stack.end()) *it = protocol_id(kShoutcast);
  stack.SetCurrent(protocol_id(kShoutcast));
  return kDone;
}

}  // namespace zorv

// Naming a connection: the pusher inspector that custom rules and simple
// classifications install, and the shared rule callbacks plug-ins bind.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"

namespace zorv {

// Pushes `id` onto the connection's protocol list and makes it current,
// unless it is already the top.  Does nothing without a connection.
void PushProtocolUnlessTop(lyx::intrusive_ptr<Conn>& conn, int32_t id);
// Pushes `id` and makes it current whatever the top is.
void PushProtocolAlways(lyx::intrusive_ptr<Conn>& conn, int32_t id);

class AppPusher : public Inspector {
 public:
  explicit AppPusher(int32_t id) : id_(id) {}
  // Pushes the identifier unless it is the top already; always 0x80.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  int32_t id() const { return id_; }

 private:
  int32_t id_;
};

// The shared rule callbacks, as members of a plug-in's main class T, which
// answers its own protocol identifier with `int32_t ProtocolId() const`:
//   InspectorCallback::Bind<&T::PushProtocolId>(this)
template <typename T>
class RuleCallbacks {
 public:
  uint32_t ReturnNoMatch(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }
  uint32_t ReturnDone(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kDone; }
  uint32_t PushProtocolIdAlways(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    PushProtocolAlways(conn, static_cast<const T*>(this)->ProtocolId());
    return kDone;
  }
  uint32_t PushProtocolId(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    PushProtocolUnlessTop(conn, static_cast<const T*>(this)->ProtocolId());
    return kDone;
  }
};

}  // namespace zorv

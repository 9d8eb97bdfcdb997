// Naming a connection: the pusher inspector that custom rules and simple
// classifications install, and the shared rule callbacks plug-ins bind.
#pragma once

#include "zorv/api.h"

#include <cstdint>

#include "zorv/inspector.h"

namespace zorv {

// Pushes `id` onto the connection's protocol list and makes it current,
// unless it is already the top.  Does nothing without a connection.
MURB_API void PushProtocolUnlessTop(lyx::intrusive_ptr<Conn>& conn, int32_t id);
// Pushes `id` and makes it current whatever the top is.
MURB_API void PushProtocolAlways(lyx::intrusive_ptr<Conn>& conn, int32_t id);
// Pushes `first` and makes it current, then appends `second` without
// changing the current identifier (an application and its sub-protocol).
MURB_API void PushTwoProtocols(lyx::intrusive_ptr<Conn>& conn, int32_t first, int32_t second);
// The push of a learnt media flow: unless `app` is the top already, pushes
// `app` and makes it current, then appends `media` without changing the
// current identifier.  Shared by the plug-ins whose learnt media rules
// name a flow by its application and its media label.
MURB_API void PushAppThenMedia(lyx::intrusive_ptr<Conn>& conn, int32_t app, int32_t media);

class MURB_API AppPusher : public Inspector {
 public:
  explicit AppPusher(int32_t id) : id_(id) {}
  // Pushes the identifier unless it is the top already; always kDone.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  int32_t id() const { return id_; }

 private:
  int32_t id_;
};

// The shared rule callbacks, as members of a plug-in's main class T, which
// answers its own protocol identifier with `int32_t ProtocolId() const`:
//   InspectorCallback::Bind<&T::PushProtocolId>(this)
// The forms that name their identifiers by member take them as template
// arguments:
//   InspectorCallback::Bind<&T::template PushIfNotCurrent<&T::chat_id_>>(this)
//   InspectorCallback::Bind<&T::template PushProtocolIds<&T::app_id_, &T::video_id_>>(this)
template <typename T>
class RuleCallbacks {
 public:
  uint32_t ReturnNoMatch(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }
  uint32_t ReturnDone(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kDone; }
  uint32_t AppendProtocolId(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    PushProtocolAlways(conn, static_cast<const T*>(this)->ProtocolId());
    return kDone;
  }
  uint32_t PushProtocolId(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    PushProtocolUnlessTop(conn, static_cast<const T*>(this)->ProtocolId());
    return kDone;
  }
  // The identifier member Id, pushed and made current unless it is the top
  // already; always kDone.
  template <int32_t T::*Id>
  uint32_t PushIfNotCurrent(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    PushProtocolUnlessTop(conn, static_cast<const T*>(this)->*Id);
    return kDone;
  }
  // Member Id pushed and made current without looking at the top: the
  // shared pusher of a plug-in's second identifier; always kDone.
  //   InspectorCallback::Bind<&T::template PushSecondProtocol<&T::probe_id_>>(this)
  template <int32_t T::*Id>
  uint32_t PushSecondProtocol(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    PushProtocolAlways(conn, static_cast<const T*>(this)->*Id);
    return kDone;
  }
  // Member First pushed and made current, then member Second appended
  // without becoming current; always kDone.
  template <int32_t T::*First, int32_t T::*Second>
  uint32_t PushProtocolIds(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    const T* self = static_cast<const T*>(this);
    PushTwoProtocols(conn, self->*First, self->*Second);
    return kDone;
  }
  // PushAppThenMedia of members App and Media; always kDone.
  template <int32_t T::*App, int32_t T::*Media>
  uint32_t PushAppThenMediaIds(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    const T* self = static_cast<const T*>(this);
    PushAppThenMedia(conn, self->*App, self->*Media);
    return kDone;
  }
};

}  // namespace zorv

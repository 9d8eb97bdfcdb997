// What the google plug-in learns, on every worker thread: the inspector that
// the STUN user-name rule of one relay session carries.  The rules
// themselves are made by GoogleInspector's event handlers
// (google_learnt.cpp).
#pragma once

#include <cstdint>

#include "google_talk_relay.h"
#include "zorv/inspector.h"
#include "zorv/types.h"

namespace zorv::google {

// Names a STUN flow that presents the session's user name to one of the
// session's relays or its STUN server: the transport (unless it is the
// top already) and the application made current, the media appended.
class GoogleTalkStreamPusher : public Inspector {
 public:
  explicit GoogleTalkStreamPusher(const TalkRelayEventHead& event);

  // kDone with the names pushed; kNoMatch for a flow to another address.
  InspectFn Inspect;

  // Whether the address is one of the session's servers.
  bool IsSessionServer(const IpAddr& address) const;

 private:
  int32_t transport_;
  int32_t application_;
  int32_t media_;
  IpAddr relays_[3];
  IpAddr stun_address_;
};

}  // namespace zorv::google

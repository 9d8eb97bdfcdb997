// Ending the delivery of the other direction of a followed connection.
#pragma once

#include "zorv/conn.h"
#include "zorv/inspector.h"
#include "zorv/parent_dpi.h"

namespace zorv {

// Nothing more of the direction opposite to the current packet's reaches
// the caller (an empty callback with event Stop); returns kDone.
inline uint32_t StopReverseDirection(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (parent && conn) parent->RegisterCallback(conn, (conn->GetDirection() & 1) ^ 1, nullptr, Inspector::Stop);
  return kDone;
}

}  // namespace zorv

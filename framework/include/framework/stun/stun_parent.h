// Interface 25 of the stun plug-in's per-flow parent: what a callback of
// the STUN key rules (framework/stun/stun_rules.h) may read of the message it is
// called for.  A callback reached through any other parent sees null from
// StunParentOf.
#pragma once

#include <cstdint>

#include "zorv/broker.h"
#include "zorv/parent_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

class FlowBuffer;

class IStunParent {
 public:
  // Looks for the first attribute of `type` in the STUN message that
  // starts at the last delivered datagram of `message` (the direction's
  // flow buffer, conn->DirectionBuffer() inside a callback).  `length` gets
  // the length field of every attribute walked; at the wanted one `offset`
  // gets its value's start relative to the message start.  True only when
  // the attribute is found and its whole value is buffered.
  virtual bool FindAttribute(FlowBuffer& message, uint16_t type, uint64_t& offset, uint64_t& length) = 0;

 protected:
  ~IStunParent() = default;
};

// The STUN parent a callback was called with; null unless the parent is the
// stun plug-in's per-flow parent.
inline IStunParent* StunParentOf(ParentDpi* parent) {
  return parent ? static_cast<IStunParent*>(parent->GetInterface(kIfaceStunParent)) : nullptr;
}

}  // namespace zorv

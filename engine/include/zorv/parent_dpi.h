// The parent of a chain of child inspectors, and the hand-off that runs a
// chain on one packet (see docs/handoff.md).
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/inspector_chain.h"
#include "zorv/interfaces.h"

namespace zorv {

class ParentDpi : public IAdapt {
 public:
  void* GetInterface(uint32_t id) override {
    (void)id;
    return nullptr;
  }

  // Same slot as AddCallback: the next data of `direction` (event 1 data,
  // 2 data after a sync, 3 the whole connection; 0 stops) goes to `callback`.
  void RegisterCallback(lyx::intrusive_ptr<Conn>& conn, uint32_t direction, InspectorCallback callback,
                        uint32_t event) {
    AddCallback(conn, direction, static_cast<InspectorCallback&&>(callback), event);
  }
  void RegisterCallback(lyx::intrusive_ptr<Conn>& conn, uint32_t direction, Inspector* inspector, uint32_t event) {
    AddCallback(conn, direction, InspectorCallback(inspector), event);
  }

  // Hands one packet to a chain: a pending callback of the packet's
  // direction first, else the entries in chain order.  kNoMatch answers leave
  // the chain, kMoreData answers stay, any other answer claims the connection:
  // the chain is emptied and the answer returned.  After a full walk: kNoMatch
  // when the chain is empty, else kMoreData.
  MURB_API static uint32_t Handoff(ParentDpi* parent, InspectorChain& chain, PktInfo& packet, Tuple& tuple,
                                   lyx::intrusive_ptr<Conn>& conn);

 protected:
  ~ParentDpi() = default;
};

}  // namespace zorv

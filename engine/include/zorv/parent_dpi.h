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
  // The walk of the chain alone (step 3 of docs/handoff.md), for a child
  // that runs a chain of its own while its parent is walking the parent's.
  MURB_API static uint32_t WalkChain(ParentDpi* parent, InspectorChain& chain, PktInfo& packet, Tuple& tuple,
                                     lyx::intrusive_ptr<Conn>& conn);

 protected:
  ~ParentDpi() = default;
};

// A child that hands the packet on to further rules from inside its own
// callback (a referring site's rules, run by an advertising host's rule)
// holds this scope around that hand-off.  Scopes count per thread, across
// plug-ins: `nested()` is true inside another scope, and such a hand-off is
// not made, so rules that lead to each other cannot recurse.
class MURB_API RuleHandoffScope {
 public:
  RuleHandoffScope();
  ~RuleHandoffScope();
  RuleHandoffScope(const RuleHandoffScope&) = delete;
  RuleHandoffScope& operator=(const RuleHandoffScope&) = delete;
  bool nested() const { return nested_; }

 private:
  bool nested_;
};

}  // namespace zorv

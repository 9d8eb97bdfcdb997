// Running a parent's chain of child inspectors on one packet.
#include "zorv/conn.h"
#include "zorv/flow_view.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"

namespace zorv {

uint32_t InspectDispatch(void* object, ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                         lyx::intrusive_ptr<Conn>& conn) {
  return static_cast<Inspector*>(object)->Inspect(parent, packet, tuple, conn);
}

uint32_t ParentDpi::Handoff(ParentDpi* parent, InspectorChain& chain, PktInfo& packet, Tuple& tuple,
                            lyx::intrusive_ptr<Conn>& conn) {
  // The children read what events taught as far as they have been handled
  // here; a connection's set-up is where every earlier frame's are
  // awaited (ClassifyConn), a hand-off does not wait.
  uint32_t waiting = conn ? uint32_t{conn->GetState()} : uint32_t{kNoMatch};
  if (parent && parent->HasCallback(packet, tuple, conn, waiting)) return parent->DispatchCallback(packet, tuple, conn);
  if (chain.empty()) return waiting;
  return WalkChain(parent, chain, packet, tuple, conn);
}

namespace {

// The walk itself; with kViews each child reads the buffers of `viewed`
// through its own view.  The views of a child that answers no match, and
// of the children a claim removes, are dropped at once.
template <bool kViews>
uint32_t WalkEntries(ParentDpi* parent, InspectorChain& chain, PktInfo& packet, Tuple& tuple,
                     lyx::intrusive_ptr<Conn>& conn, Conn* viewed) {
  for (auto it = chain.begin(); it != chain.end();) {
    // The entry's own reference keeps the child alive while it runs:
    // children never change the chain they are called from.
    const InspectorCallback& callback = it->callback;
    FlowReader reader;
    if constexpr (kViews) {
      reader = ReaderOf(callback);
      EnterViews(*viewed, reader);
    }
    uint32_t r = callback(parent, packet, tuple, conn);
    if constexpr (kViews) LeaveViews(*viewed, reader);
    if (r & kNoMatch) {
      if constexpr (kViews) ForgetViews(*viewed, reader);
      it = chain.erase(it);
    } else if (r & kMoreData) {
      ++it;
    } else {
      // Claimed: the others will not see this connection again, so those
      // that are still waiting are told to forget it, and nothing is kept
      // for them any more.
      it = chain.erase(it);
      while (!chain.empty()) {
        InspectorCallback other = chain.begin()->callback;
        chain.erase(chain.begin());
        if constexpr (kViews) ForgetViews(*viewed, ReaderOf(other));
        if (Inspector* inspector = other.object()) inspector->OnEvent(conn, Inspector::Stop);
      }
      return r;
    }
  }
  return chain.empty() ? kNoMatch : kMoreData;
}

}  // namespace

uint32_t ParentDpi::WalkChain(ParentDpi* parent, InspectorChain& chain, PktInfo& packet, Tuple& tuple,
                              lyx::intrusive_ptr<Conn>& conn) {
  // Each child reads the connection's buffers through its own view
  // (docs/flow-buffers.md); the reference keeps the connection alive for
  // the views whatever a child does with `conn`.
  if (!ViewsWanted(conn.get())) return WalkEntries<false>(parent, chain, packet, tuple, conn, nullptr);
  lyx::intrusive_ptr<Conn> viewed(conn.get());
  const OwnReadPositions own = BeginViews(*viewed);
  uint32_t r = WalkEntries<true>(parent, chain, packet, tuple, conn, viewed.get());
  EndViews(*viewed, own);
  return r;
}

namespace {
thread_local uint32_t rule_handoff_depth = 0;
}  // namespace

RuleHandoffScope::RuleHandoffScope() : nested_(rule_handoff_depth > 0) { ++rule_handoff_depth; }

RuleHandoffScope::~RuleHandoffScope() { --rule_handoff_depth; }

}  // namespace zorv

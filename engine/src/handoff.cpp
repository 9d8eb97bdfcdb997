// Running a parent's chain of child inspectors on one packet.
#include "zorv/conn.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"

namespace zorv {

uint32_t InspectDispatch(void* object, ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                         lyx::intrusive_ptr<Conn>& conn) {
  return static_cast<Inspector*>(object)->Inspect(parent, packet, tuple, conn);
}

uint32_t ParentDpi::Handoff(ParentDpi* parent, InspectorChain& chain, PktInfo& packet, Tuple& tuple,
                            lyx::intrusive_ptr<Conn>& conn) {
  // The children read what events taught: from every earlier frame.
  uint32_t waiting = conn ? uint32_t{conn->GetState()} : uint32_t{kNoMatch};
  if (parent && parent->HasCallback(packet, tuple, conn, waiting)) return parent->DispatchCallback(packet, tuple, conn);
  if (chain.empty()) return waiting;
  return WalkChain(parent, chain, packet, tuple, conn);
}

uint32_t ParentDpi::WalkChain(ParentDpi* parent, InspectorChain& chain, PktInfo& packet, Tuple& tuple,
                              lyx::intrusive_ptr<Conn>& conn) {
  for (auto it = chain.begin(); it != chain.end();) {
    // The copy keeps the child alive while it runs.
    InspectorCallback callback = it->callback;
    uint32_t r = callback(parent, packet, tuple, conn);
    if (r & kNoMatch) {
      it = chain.erase(it);
    } else if (r & kMoreData) {
      ++it;
    } else {
      // Claimed: the others will not see this connection again, so those
      // that are still waiting are told to forget it.
      it = chain.erase(it);
      while (!chain.empty()) {
        InspectorCallback other = chain.begin()->callback;
        chain.erase(chain.begin());
        if (Inspector* inspector = other.object()) inspector->OnEvent(conn, Inspector::Stop);
      }
      return r;
    }
  }
  return chain.empty() ? kNoMatch : kMoreData;
}

namespace {
thread_local uint32_t rule_handoff_depth = 0;
}  // namespace

RuleHandoffScope::RuleHandoffScope() : nested_(rule_handoff_depth > 0) { ++rule_handoff_depth; }

RuleHandoffScope::~RuleHandoffScope() { --rule_handoff_depth; }

}  // namespace zorv

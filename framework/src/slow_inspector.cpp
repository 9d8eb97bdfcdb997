// The per-connection dispatcher base.
#include "framework/slow_inspector.h"

#include "zorv/conn.h"
#include "zorv/memtag_guard.h"

namespace zorv {
namespace {
constexpr uint32_t kClaimBits = kKeep | kKeepSubclass | kKeepFollow | kKeepAttributes | kReinjected | kDone;
}  // namespace

uint32_t SlowInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, kMemSubTag);
  if (!conn) return kNoMatch;
  const uint64_t key = conn->GetKey();
  auto* entry = chains_.find(key);
  if (!entry) {
    if (!Accept(parent, packet, tuple, conn)) return kNoMatch;
    entry = chains_.insert(key, InspectorChain());
    if (!entry) return kNoMatch;
    CreateInspectors(entry->value.second);
  }
  for (auto it = entry->value.second.begin(); it != entry->value.second.end();) {
    // The copy keeps the child alive while it runs.
    InspectorCallback callback = it->callback;
    const uint64_t erasures = erasures_;
    uint32_t r = callback(parent, packet, tuple, conn);
    if (erasures_ != erasures && chains_.find(key) != entry) {
      // The child ended this connection's entry itself (OnEvent).
      return (r & (kNoMatch | kMoreData)) ? kNoMatch : ((r & kClaimBits) ? r : kNoMatch);
    }
    InspectorChain& chain = entry->value.second;
    if (r & kNoMatch) {
      it = chain.erase(it);
    } else if (r & kMoreData) {
      ++it;
    } else {
      Erase(entry);
      return (r & kClaimBits) ? r : kNoMatch;
    }
  }
  if (entry->value.second.empty()) {
    Erase(entry);
    return kNoMatch;
  }
  return kMoreData;
}

void SlowInspector::OnEvent(lyx::intrusive_ptr<Conn>& conn, int) {
  if (!conn) return;
  if (auto* entry = chains_.find(conn->GetKey())) Erase(entry);
}

}  // namespace zorv

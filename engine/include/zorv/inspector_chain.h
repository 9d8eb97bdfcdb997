// The chain of callbacks a parent hands each packet to: a circular list
// with a sentinel, each node holding a callback and its priority.  Nodes
// come from the thread-local heap; unlinking a node drops its reference.
#pragma once

#include <cstdint>

#include "zorv/inspector_callback.h"
#include "zorv/lyx/list.h"

namespace zorv {

// Where an entry of a given priority stands among a chain's entries (the
// lower rank runs first).  A store chooses it: by default the rank is the
// priority itself.
using ChainRank = int64_t (*)(int32_t priority);
inline int64_t RankByPriority(int32_t priority) { return priority; }

class InspectorChain : public lyx::list<PrioritizedCallback> {
 public:
  // Whether an entry holds this callback (whatever its priority).
  bool Contains(const InspectorCallback& callback) const {
    for (const PrioritizedCallback& e : *this)
      if (e.callback == callback) return true;
    return false;
  }

  // Links the entry after every entry of lower or equal rank, unless its
  // callback is already in the chain.  True when the callback is in the
  // chain afterwards; false when the node cannot be allocated.
  bool InsertByPriority(const PrioritizedCallback& entry, ChainRank rank = RankByPriority) {
    if (Contains(entry.callback)) return true;
    return LinkByPriority(entry, rank);
  }

  // Links the entry after every entry of lower or equal rank, for a caller
  // that knows its callback is not in the chain.  False when the node
  // cannot be allocated.
  bool LinkByPriority(const PrioritizedCallback& entry, ChainRank rank = RankByPriority) {
    const int64_t own = rank(entry.priority);
    iterator pos = end();
    while (pos != begin()) {
      iterator before = pos;
      --before;
      if (rank(before->priority) <= own) break;
      pos = before;
    }
    return insert(pos, entry) != end();
  }

  // Unlinks the first entry holding this callback; whether there was one.
  bool Remove(const InspectorCallback& callback) {
    for (iterator it = begin(); it != end(); ++it) {
      if (it->callback == callback) {
        erase(it);
        return true;
      }
    }
    return false;
  }

  // Unlinks every entry whose callback an earlier entry holds.
  void Unique() {
    for (iterator it = begin(); it != end(); ++it) {
      iterator later = it;
      for (++later; later != end();) {
        if (later->callback == it->callback) {
          later = erase(later);
        } else {
          ++later;
        }
      }
    }
  }
};

}  // namespace zorv

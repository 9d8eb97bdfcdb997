// The protocol identifiers of a connection, lowest layer first; the
// sentinel holds the current identifier (the name the connection has now).
// Pushes account under memory category 1 and, when no node can be had,
// give up one old entry rather than fail outright.
#pragma once

#include "zorv/api.h"

#include <cstdint>

#include "zorv/lyx/list.h"

namespace zorv {

class MURB_API AppStack : public lyx::list<int32_t> {
 public:
  int32_t Current() const { return sentinel_value(); }
  void SetCurrent(int32_t id) { set_sentinel_value(id); }
  // The last entry, or the current identifier when the list is empty.
  int32_t Top() const { return empty() ? Current() : *back(); }
  bool Contains(int32_t id) const { return find(id) != end(); }

  // Appends `id`.  When no node can be allocated and the list is not empty,
  // frees the first (oldest) entry and tries once more.  Makes `id` current
  // when asked and only when it was appended.  The new node, or end.
  iterator Push(int32_t id, bool set_current);
  // Links `id` before the first entry.  When no node can be allocated and
  // the list is not empty, frees the last (newest) entry and tries once
  // more.  The current identifier never changes.  The new node, or end.
  iterator PushFront(int32_t id);
  // Push with the current identifier set, unless `id` is already the top.
  void PushUnlessTop(int32_t id) {
    if (Top() != id) Push(id, true);
  }
  // When the current identifier is `id`, it becomes the last entry's
  // (unchanged for an empty list); whether it was `id`.
  bool ResetCurrent(int32_t id) { return reset_current(id); }
};

}  // namespace zorv

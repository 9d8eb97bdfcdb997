// The chain of callbacks a parent hands each packet to: a circular list
// with a sentinel, each node holding a callback and its priority.  Nodes
// come from the thread-local heap; unlinking a node drops its reference.
//
// A chain that the IP and port rule store builds may hold, besides its
// nodes, a template part: the store's catch-all rules of the transport,
// shared by every connection as one immutable array, and a bitmap of the
// entries still in this chain (docs/rule-stores.md, "Template chains").
// The walk of the hand-off merges the two; `empty`, `size` and `Contains`
// read them as they are; anything else that reaches the nodes first turns
// the template part into ordinary nodes in their places.
#pragma once

#include <cstdint>
#include <utility>

#include "zorv/api.h"
#include "zorv/inspector_callback.h"
#include "zorv/lyx/list.h"

namespace zorv {

// Where an entry of a given priority stands among a chain's entries (the
// lower rank runs first).  A store chooses it: by default the rank is the
// priority itself.
using ChainRank = int64_t (*)(int32_t priority);
inline int64_t RankByPriority(int32_t priority) { return priority; }

class ChainTemplate;  // engine/src/chain_template.h

// One chain's use of a template: the template (a reference held), how many
// of its entries are still in the chain, and two bitmaps of `words` words
// after this header: the entries still in the chain, then those of them
// whose first-data test is still to be asked.
struct ChainTemplateUse {
  ChainTemplate* shared = nullptr;
  uint32_t live = 0;
  uint32_t words = 0;
  uint64_t* Live() { return reinterpret_cast<uint64_t*>(this + 1); }
  uint64_t* Untested() { return Live() + words; }
  const uint64_t* Live() const { return reinterpret_cast<const uint64_t*>(this + 1); }
};

class InspectorChain : private lyx::list<PrioritizedCallback> {
  using List = lyx::list<PrioritizedCallback>;

 public:
  using List::const_iterator;
  using List::iterator;
  using List::value_type;

  InspectorChain() = default;
  InspectorChain(const InspectorChain& o) : List((o.Materialise(), static_cast<const List&>(o))) {}
  InspectorChain(InspectorChain&& o) noexcept : List(static_cast<List&&>(o)), template_(o.template_) {
    o.template_ = nullptr;
  }
  InspectorChain& operator=(const InspectorChain& o) {
    if (this == &o) return *this;
    DropTemplate();
    o.Materialise();
    List::operator=(o);
    return *this;
  }
  InspectorChain& operator=(InspectorChain&& o) noexcept {
    if (this == &o) return *this;
    DropTemplate();
    List::operator=(static_cast<List&&>(o));
    template_ = o.template_;
    o.template_ = nullptr;
    return *this;
  }
  ~InspectorChain() { DropTemplate(); }

  // ---- Queries that leave a template part as it is ----
  bool empty() const { return List::empty() && !template_; }
  uint64_t size() const { return List::size() + (template_ ? template_->live : 0); }
  // Whether an entry holds this callback (whatever its priority).
  bool Contains(const InspectorCallback& callback) const {
    for (const PrioritizedCallback& e : static_cast<const List&>(*this))
      if (e.callback == callback) return true;
    return template_ && TemplateHolds(callback);
  }
  iterator end() { return List::end(); }
  const_iterator end() const { return List::end(); }

  // ---- Everything else sees ordinary nodes ----
  iterator begin() {
    Materialise();
    return List::begin();
  }
  const_iterator begin() const {
    Materialise();
    return List::begin();
  }
  iterator back() {
    Materialise();
    return List::back();
  }
  const_iterator back() const {
    Materialise();
    return List::back();
  }
  bool push_back(const PrioritizedCallback& v) {
    Materialise();
    return List::push_back(v);
  }
  bool push_front(const PrioritizedCallback& v) {
    Materialise();
    return List::push_front(v);
  }
  iterator insert(iterator pos, const PrioritizedCallback& v) {
    Materialise();
    return List::insert(pos, v);
  }
  iterator erase(iterator it) {
    Materialise();
    return List::erase(it);
  }
  iterator pop_back() {
    Materialise();
    return List::pop_back();
  }
  iterator erase_from(iterator pos) {
    Materialise();
    return List::erase_from(pos);
  }
  void clear() {
    DropTemplate();
    List::clear();
  }
  // Replaces the entries with copies of the other's; false when a node
  // could not be allocated (the entries copied so far stay).
  bool assign(const InspectorChain& o) {
    if (this == &o) return true;
    DropTemplate();
    o.Materialise();
    return List::assign(o);
  }
  iterator splice(iterator pos, iterator n) {
    Materialise();
    return List::splice(pos, n);
  }
  template <typename U>
  iterator find(const U& v) {
    Materialise();
    return List::find(v);
  }
  template <typename U>
  const_iterator find(const U& v) const {
    Materialise();
    return List::find(v);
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
    Materialise();
    const int64_t own = rank(entry.priority);
    iterator pos = end();
    while (pos != List::begin()) {
      iterator before = pos;
      --before;
      if (rank(before->priority) <= own) break;
      pos = before;
    }
    return List::insert(pos, entry) != end();
  }

  // Unlinks the first entry holding this callback; whether there was one.
  bool Remove(const InspectorCallback& callback) {
    for (iterator it = begin(); it != end(); ++it) {
      if (it->callback == callback) {
        List::erase(it);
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
          later = List::erase(later);
        } else {
          ++later;
        }
      }
    }
  }

  // ---- The template part, for the rule store and the hand-off's walk ----
  // The ordinary nodes alone; while a template part is attached each node's
  // `template_at` says how many template entries run before it.
  List& ListPart() { return *this; }
  ChainTemplateUse* TemplatePart() const { return template_; }
  // Attaches a use (this chain takes it over); for a chain without one.
  void AttachTemplate(ChainTemplateUse* use) { template_ = use; }
  // Gives the template part back, dropping its entries.
  void DropTemplate() {
    if (template_) ReleaseTemplateUse(std::exchange(template_, nullptr));
  }
  // Turns the template part into ordinary nodes in their places.
  void Materialise() const {
    if (template_) const_cast<InspectorChain*>(this)->MaterialiseTemplate();
  }

 private:
  MURB_API void MaterialiseTemplate();
  MURB_API bool TemplateHolds(const InspectorCallback& callback) const;
  MURB_API static void ReleaseTemplateUse(ChainTemplateUse* use);

  ChainTemplateUse* template_ = nullptr;
};

}  // namespace zorv

// The map under the transports' connection tables: tuple -> connection,
// every element also a node of one element list (the map object is that
// list's sentinel) that the storage policy keeps in least-recently-used
// order, as in lyx::hash_map, with the same prime bucket counts, growth,
// shrinking and bounded rehash steps.
//
// Its buckets are chained through the elements themselves: each element
// holds the next element of its bucket and its key's hash, and a bucket is
// one pointer.  A look-up reads the bucket and then the elements of its
// chain, comparing the stored hash before the key; lyx::hash_map keeps a
// separate chain node per element, one more block to take and free per
// connection and one more cache miss per packet.  Never raises an error.
#pragma once

#include <cstdint>

#include "zorv/lyx/alloc.h"
#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/list.h"
#include "zorv/lyx/vector.h"

namespace zorv {

// An element: the key and value as `first` and `second`, and its place in
// its bucket's chain.
template <typename K, typename V>
struct ConnMapEntry {
  ConnMapEntry(const K& k, const V& v) : first(k), second(v) {}
  K first;
  V second;
  lyx::list_node_base* bucket_next = nullptr;  // the next element of its bucket
  uint32_t hash = 0;                           // Hash of first
};

// Keeps the element list in least-recently-used order: a found element
// moves to the back.  Policies with steps of their own derive from it.
template <typename K, typename V, typename Alloc>
class ConnMapLruPolicy
    : public lyx::list<ConnMapEntry<K, V>, lyx::detail::rebind_alloc_t<Alloc, ConnMapEntry<K, V>>> {
 public:
  using list_type = lyx::list<ConnMapEntry<K, V>, lyx::detail::rebind_alloc_t<Alloc, ConnMapEntry<K, V>>>;

 protected:
  void on_found(typename list_type::iterator it) { this->splice(this->end(), it); }
};

template <typename K, typename V, typename Hash, typename Equal, typename Alloc, typename StoragePolicy>
class ConnMap : public StoragePolicy {
  using elements = typename StoragePolicy::list_type;
  using element_node = typename elements::node_type;
  using table = lyx::vector<lyx::list_node_base*, lyx::detail::rebind_alloc_t<Alloc, lyx::list_node_base*>>;

 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = ConnMapEntry<K, V>;
  using iterator = typename elements::iterator;

  ConnMap() = default;
  ConnMap(const ConnMap&) = delete;
  ConnMap& operator=(const ConnMap&) = delete;
  // The elements go with the base; the bucket tables hold only pointers.
  ~ConnMap() = default;

  using StoragePolicy::begin;
  using StoragePolicy::empty;
  using StoragePolicy::end;

  uint64_t size() const { return count_; }
  uint64_t bucket_count() const { return t_.bucket_count(); }
  bool auto_rehash() const { return auto_rehash_; }
  void set_auto_rehash(bool on) { auto_rehash_ = on; }
  bool rehashing() const { return t_.rehashing; }

  // The element, which becomes the most recently used, or end.  Advances a
  // running rehash by one step.
  iterator find(const K& key) {
    continue_rehash();
    const uint32_t h = hash_(key);
    hit found = search(*t_.current, key, h);
    if (!found.at && t_.rehashing) found = search(*t_.other, key, h);
    if (!found.at) return end();
    iterator e(*found.at);
    this->on_found(e);
    return e;
  }

  // Unique insertion at the back of the element list; end when the key is
  // present (the element is left alone) or memory ran out.
  iterator insert(const value_type& v) {
    lyx::rehash_decision d = policy_.need_rehash(t_.current->size(), count_, +1);
    if (d.rehash && auto_rehash_ && !rehash(d.buckets) && t_.current->empty()) return end();
    table& target = t_.rehashing ? *t_.other : *t_.current;
    if (static_cast<uint64_t>(static_cast<float>(target.size()) * policy_.max_load_factor) == 0) return end();
    const uint32_t h = hash_(v.first);
    if (search(*t_.current, v.first, h).at || (t_.rehashing && search(*t_.other, v.first, h).at)) return end();
    element_node* e = elements::create_node(v);
    if (!e) return end();
    e->value.hash = h;
    elements::link_before(end(), e);
    lyx::list_node_base*& head = target[h % target.size()];
    e->value.bucket_next = head;
    head = e;
    ++count_;
    return iterator(e);
  }

  // The element that followed the erased one, or end when it is not here.
  iterator erase(iterator it) {
    if (it == end() || !it) return end();
    lyx::list_node_base* e = it.node();
    table* where = t_.current;
    lyx::list_node_base** at = locate(*t_.current, e);
    if (!at && t_.rehashing) {
      where = t_.other;
      at = locate(*t_.other, e);
    }
    if (!at) return end();
    lyx::rehash_decision d = policy_.need_rehash(where->size(), count_, -1);
    *at = entry(e).bucket_next;
    iterator next = elements::erase(it);
    --count_;
    if (d.rehash && where == t_.current && auto_rehash_) rehash(d.buckets);
    return next;
  }

  // Starts a rehash to n buckets; false when the new table cannot be
  // allocated.  A running rehash drops the request; 0 frees every element.
  bool rehash(uint64_t n) {
    if (t_.rehashing) return true;
    if (n == t_.current->size()) return true;
    if (n == 0) {
      elements::clear();
      count_ = 0;
      t_.clear();
      policy_.grow_threshold = policy_.shrink_threshold = 0;
      return true;
    }
    t_.other->clear();
    if (!t_.start(n)) return false;
    continue_rehash();
    return true;
  }

 private:
  static value_type& entry(lyx::list_node_base* e) { return static_cast<element_node*>(e)->value; }

  // The link that points at the element found: a bucket or the
  // bucket_next of the element before it.
  struct hit {
    lyx::list_node_base** at = nullptr;
  };

  hit search(table& t, const K& key, uint32_t h) {
    if (t.empty()) return {};
    lyx::list_node_base** link = &t[h % t.size()];
    for (lyx::list_node_base* e = *link; e; link = &entry(e).bucket_next, e = *link) {
      const value_type& v = entry(e);
      if (v.hash == h && equal_(v.first, key)) return {link};
    }
    return {};
  }
  lyx::list_node_base** locate(table& t, lyx::list_node_base* e) {
    if (t.empty()) return nullptr;
    lyx::list_node_base** link = &t[entry(e).hash % t.size()];
    for (lyx::list_node_base* p = *link; p; link = &entry(p).bucket_next, p = *link)
      if (p == e) return link;
    return nullptr;
  }

  // Moves up to the step limit of elements into the new table; true when
  // the old table is empty.
  bool rehash_step() {
    uint32_t moved = 0;
    while (t_.cursor < t_.current->size()) {
      lyx::list_node_base*& from = (*t_.current)[t_.cursor];
      while (from) {
        lyx::list_node_base* e = from;
        value_type& v = entry(e);
        from = v.bucket_next;
        lyx::list_node_base*& to = (*t_.other)[v.hash % t_.target];
        v.bucket_next = to;
        to = e;
        if (++moved >= kStepLimit) return false;
      }
      ++t_.cursor;
    }
    return true;
  }

  // One step of a running rehash; the tables swap when it completes, and
  // the old one is given back.
  void continue_rehash() {
    if (t_.rehashing && rehash_step()) {
      t_.finish();
      t_.other->clear();
    }
  }

  static constexpr uint32_t kStepLimit = 100;
  [[no_unique_address]] Hash hash_;
  [[no_unique_address]] Equal equal_;
  lyx::rehash_policy policy_;
  bool auto_rehash_ = true;
  uint64_t count_ = 0;
  lyx::rehash_tables<table, lyx::list_node_base*> t_;
};

}  // namespace zorv

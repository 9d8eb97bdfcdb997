// A bounded hash set that keeps its elements in least-recently-used order
// and has as many buckets as elements allowed.  Lookups move a hit to the
// front of its bucket's chain and to the back of the element list;
// `learn` evicts from the front (the least recently found or inserted)
// while the set is full.  Never raises an error: allocation failures are
// reported by the result (end, false) and leave the set as it was.
#pragma once

#include <cstdint>

#include "zorv/lyx/alloc.h"
#include "zorv/lyx/key_functors.h"
#include "zorv/lyx/list.h"
#include "zorv/lyx/vector.h"

namespace zorv {
namespace lyx {

template <typename K, typename Hash = hash<K>, typename Equal = equal_to<K>>
class lru_set {
  using element_list = list<K>;
  using element_node = list_node<K>;

  // One entry of a bucket's chain: the element it stands for.
  struct chain_entry {
    chain_entry* next;
    chain_entry* prev;
    element_node* element;
  };
  using entry_alloc = local_container_alloc<chain_entry>;

 public:
  using iterator = typename element_list::iterator;

  lru_set() = default;
  lru_set(const lru_set&) = delete;
  lru_set& operator=(const lru_set&) = delete;
  ~lru_set() {
    for (uint64_t i = 0; i < buckets_.size(); ++i) {
      chain_entry* e = buckets_[i];
      while (e) {
        chain_entry* next = e->next;
        entry_alloc::deallocate(e, 1);
        e = next;
      }
    }
  }

  iterator end() { return elements_.end(); }
  iterator begin() { return elements_.begin(); }
  uint64_t size() const { return count_; }
  uint64_t limit() const { return limit_; }
  uint64_t bucket_count() const { return buckets_.size(); }

  iterator find(const K& key) {
    if (buckets_.empty()) return end();
    const uint64_t b = bucket_of(key, buckets_.size());
    for (chain_entry* e = buckets_[b]; e; e = e->next) {
      if (!equal_(e->element->value, key)) continue;
      if (e != buckets_[b]) {
        unlink(b, e);
        link_front(b, e);
      }
      elements_.splice(elements_.end(), iterator(e->element));
      return iterator(e->element);
    }
    return end();
  }
  bool contains(const K& key) { return find(key) != end(); }

  // The new element; end when the key is present (nothing moves), there
  // are no buckets or the heap refuses.  The count is the caller's.
  iterator insert(const K& key) {
    if (buckets_.empty()) return end();
    const uint64_t b = bucket_of(key, buckets_.size());
    for (chain_entry* e = buckets_[b]; e; e = e->next)
      if (equal_(e->element->value, key)) return end();
    iterator it = elements_.insert(elements_.end(), key);
    if (it == end()) return end();
    chain_entry* e = entry_alloc::allocate(1);
    if (!e) {
      elements_.erase(it);
      return end();
    }
    e->element = static_cast<element_node*>(it.node());
    link_front(b, e);
    return it;
  }

  // The element that followed; end when there are no buckets or the
  // element's key is not in its bucket.  The count is the caller's.
  iterator erase(iterator it) {
    if (buckets_.empty() || it == end()) return end();
    const uint64_t b = bucket_of(*it, buckets_.size());
    for (chain_entry* e = buckets_[b]; e; e = e->next) {
      if (!equal_(e->element->value, *it)) continue;
      iterator next = elements_.erase(iterator(e->element));
      unlink(b, e);
      entry_alloc::deallocate(e, 1);
      return next;
    }
    return end();
  }

  // Refreshes a present key; otherwise evicts the least recently used
  // while the set is full and inserts the key.
  void learn(const K& key) {
    if (find(key) != end()) return;
    while (count_ >= limit_ && count_ > 0 && !elements_.empty()) {
      erase(elements_.begin());
      --count_;
    }
    if (insert(key) != end()) ++count_;
  }

  // Exactly n buckets; false (and nothing changed) when the table cannot
  // grow, or when n is 0 while elements are held.
  bool rehash(uint64_t n) {
    if (n == buckets_.size()) return true;
    if (n == 0 && !elements_.empty()) return false;
    if (n > buckets_.size() && !buckets_.resize(n, nullptr)) return false;
    // Every entry is taken out and linked again at the front of its
    // bucket under the new count; no entry is allocated.
    chain_entry* all = nullptr;
    for (uint64_t i = 0; i < buckets_.size(); ++i) {
      chain_entry* e = buckets_[i];
      while (e) {
        chain_entry* next = e->next;
        e->next = all;
        all = e;
        e = next;
      }
      buckets_[i] = nullptr;
    }
    if (n < buckets_.size()) buckets_.resize(n, nullptr);
    while (all) {
      chain_entry* next = all->next;
      link_front(bucket_of(all->element->value, n), all);
      all = next;
    }
    return true;
  }

  // The new limit and as many buckets; a lower limit takes effect at the
  // next learn, which evicts down to it.
  void set_limit(uint64_t n) {
    limit_ = n;
    rehash(n);
  }

 private:
  uint64_t bucket_of(const K& key, uint64_t n) const { return hash_(key) % n; }
  void link_front(uint64_t b, chain_entry* e) {
    e->prev = nullptr;
    e->next = buckets_[b];
    if (e->next) e->next->prev = e;
    buckets_[b] = e;
  }
  void unlink(uint64_t b, chain_entry* e) {
    if (e->prev)
      e->prev->next = e->next;
    else
      buckets_[b] = e->next;
    if (e->next) e->next->prev = e->prev;
    e->next = e->prev = nullptr;
  }

  vector<chain_entry*> buckets_;
  element_list elements_;
  uint64_t limit_ = 0;
  uint64_t count_ = 0;
  Hash hash_;
  Equal equal_;
};

}  // namespace lyx
}  // namespace zorv

// The unordered map of the framework.  Every element is also a node of one
// element list (the map object is that list's sentinel), which the storage
// policy keeps in least-recently-used order.  Bucket counts are primes from
// a fixed table; a resize fills a second bucket table a bounded number of
// entries at a time, and only lookups advance it, so no call moves more
// than the step limit (100) of entries.  Never raises an error.
#pragma once

#include <cstdint>

#include "zorv/lyx/alloc.h"
#include "zorv/lyx/list.h"
#include "zorv/lyx/pair.h"
#include "zorv/lyx/vector.h"

namespace zorv {
namespace lyx {

template <typename K>
struct equal_to {
  bool operator()(const K& a, const K& b) const { return a == b; }
};

// Integers hash to the sum of their 32-bit words.
template <typename K>
struct hash {
  uint32_t operator()(K k) const {
    uint64_t v = static_cast<uint64_t>(k);
    return static_cast<uint32_t>(v) + static_cast<uint32_t>(v >> 32);
  }
};

// 139 increasing primes: the bucket counts a table can have.
inline constexpr uint32_t kBucketPrimes[139] = {
    2, 3, 5, 7, 11, 13, 17, 19, 23, 29,
    31, 37, 41, 47, 53, 59, 67, 73, 83, 97,
    107, 127, 139, 151, 173, 191, 211, 229, 257, 281,
    311, 347, 379, 419, 461, 509, 557, 617, 683, 751,
    827, 911, 1009, 1109, 1229, 1361, 1493, 1657, 1823, 2003,
    2213, 2437, 2683, 2953, 3251, 3581, 3943, 4339, 4783, 5261,
    5791, 6373, 7019, 7723, 8501, 9371, 10303, 11351, 12487, 13751,
    15131, 16649, 18313, 20147, 22171, 24391, 26833, 29527, 32467, 35729,
    39301, 43237, 47563, 52321, 57557, 63317, 69653, 76631, 84299, 92737,
    102013, 112223, 123449, 135799, 149381, 164321, 180773, 198851, 218737, 240623,
    264697, 291173, 320303, 352349, 387587, 426353, 469009, 515929, 567533, 624311,
    686761, 755441, 830989, 914117, 1005527, 1106087, 1216711, 1338391, 1472249, 1619473,
    1781449, 1959599, 2155579, 2371141, 2608253, 2869103, 3156019, 3471647, 3818831, 4200709,
    4620809, 5082887, 5591197, 6150317, 6765361, 7441897, 8186089, 9004711, 9905183,
};

struct rehash_decision {
  bool rehash;
  uint64_t buckets;
};

// When to grow (load factor, growth factor 1.5) and when to shrink.
struct rehash_policy {
  float max_load_factor = 0.8f;
  uint64_t grow_threshold = 0;    // an insertion reaching it asks again
  uint64_t shrink_threshold = 0;  // an erasure leaving fewer asks again

  // The first table prime not below v (of the first 138); the largest one
  // for anything above.
  static uint64_t prime_not_below(float v) {
    uint32_t lo = 0, hi = 138;
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (static_cast<float>(kBucketPrimes[mid]) < v) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return kBucketPrimes[lo];
  }
  // About a third of t: t - 2 trunc(t - t / 1.5).
  static uint64_t shrink_for(uint64_t t) {
    float f = static_cast<float>(t);
    return static_cast<uint64_t>(f - 2.0f * static_cast<float>(static_cast<uint64_t>(f - f / 1.5f)));
  }

  // change is +1 for an insertion, -1 for an erasure.
  rehash_decision need_rehash(uint64_t buckets, uint64_t count, int64_t change) {
    if (change >= 1) {
      uint64_t total = count + static_cast<uint64_t>(change);
      if (total < grow_threshold) return {false, 0};
      float need = static_cast<float>(total) / max_load_factor;
      float have = static_cast<float>(buckets);
      if (need > have) {
        float grown = have * 1.5f;
        uint64_t p = prime_not_below(need > grown ? need : grown);
        set_thresholds(p);
        return {true, p};
      }
      set_thresholds(buckets);
      return {false, 0};
    }
    uint64_t drop = static_cast<uint64_t>(-change);
    uint64_t left = count > drop ? count - drop : 0;
    if (left >= shrink_threshold) return {false, 0};
    uint64_t p = prime_not_below(1.5f * static_cast<float>(shrink_threshold));
    if (left == 0) {
      grow_threshold = shrink_threshold = 0;
      return {true, 0};
    }
    if (left == 1) return {false, 0};
    set_thresholds(buckets);  // from the table in use, not from p
    return {true, p};
  }

  void set_thresholds(uint64_t buckets) {
    grow_threshold = static_cast<uint64_t>(static_cast<float>(buckets) * max_load_factor);
    shrink_threshold = shrink_for(grow_threshold);
  }
};

// Keeps the element list in least-recently-used order: a found element
// moves to the back.  Other policies derive from it and add their own steps.
template <typename K, typename V, typename Alloc>
class lru_storage_policy : public list<pair<K, V>, detail::rebind_alloc_t<Alloc, pair<K, V>>> {
 public:
  using list_type = list<pair<K, V>, detail::rebind_alloc_t<Alloc, pair<K, V>>>;

 protected:
  void on_found(typename list_type::iterator it) { this->splice(this->end(), it); }
};

// Two bucket tables and the state of a rehash between them, which the map
// that owns them advances a bounded number of entries per step (hash_map,
// and the connection tables' map).  Never copied: the pointers are into
// its own tables.
template <typename Table, typename Bucket>
struct rehash_tables {
  rehash_tables() = default;
  rehash_tables(const rehash_tables&) = delete;
  rehash_tables& operator=(const rehash_tables&) = delete;

  uint64_t bucket_count() const { return rehashing ? target : current->size(); }
  // Starts moving the entries to a table of n buckets; false when it
  // cannot be allocated.
  bool start(uint64_t n) {
    if (!other->resize(n, Bucket())) return false;
    target = n;
    cursor = 0;
    rehashing = true;
    return true;
  }
  // The old table is empty: the new one takes its place.
  void finish() {
    Table* t = current;
    current = other;
    other = t;
    rehashing = false;
  }
  // Both tables given back (no rehash runs).
  void clear() {
    current->clear();
    other->clear();
  }

  bool rehashing = false;
  uint64_t target = 0;  // buckets of the new table
  uint64_t cursor = 0;  // the old table's next bucket to move
  Table* current = &tables[0];
  Table* other = &tables[1];
  Table tables[2];
};

template <typename K, typename V, typename Hash = hash<K>, typename Equal = equal_to<K>,
          typename Alloc = local_container_alloc<pair<K, V>>, typename StoragePolicy = lru_storage_policy<K, V, Alloc>>
class hash_map : public StoragePolicy {
  using elements = typename StoragePolicy::list_type;
  using element_node = typename elements::node_type;
  using chain = list<list_node_base*, detail::rebind_alloc_t<Alloc, list_node_base*>>;
  using table = vector<chain, detail::rebind_alloc_t<Alloc, chain>>;

 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = pair<K, V>;
  using iterator = typename elements::iterator;
  using const_iterator = typename elements::const_iterator;

  hash_map() = default;
  hash_map(const hash_map& o) : hash_map() { *this = o; }
  ~hash_map() = default;  // both tables first (members), then the elements (base)

  // Same elements in the same recency order; on a refused block the copy
  // holds the elements inserted so far.
  hash_map& operator=(const hash_map& o) {
    if (this == &o) return *this;
    while (!this->empty()) erase(this->begin());
    finish_rehash();
    policy_.grow_threshold = policy_.shrink_threshold = 0;
    policy_.max_load_factor = o.policy_.max_load_factor;
    auto_rehash_ = o.auto_rehash_;
    step_limit_ = o.step_limit_;
    t_.current->resize(o.bucket_count(), chain());
    for (const value_type& v : o) insert(v);
    return *this;
  }

  using StoragePolicy::begin;
  using StoragePolicy::end;
  using StoragePolicy::empty;

  uint64_t size() const { return count_; }
  uint64_t bucket_count() const { return t_.bucket_count(); }
  uint64_t load_capacity() const { return static_cast<uint64_t>(static_cast<float>(bucket_count()) * max_load_factor()); }
  float max_load_factor() const { return policy_.max_load_factor; }
  // Ignored unless positive.
  void set_max_load_factor(float f) {
    if (f > 0) policy_.max_load_factor = f;
  }
  bool auto_rehash() const { return auto_rehash_; }
  void set_auto_rehash(bool on) { auto_rehash_ = on; }
  uint32_t step_limit() const { return step_limit_; }
  void set_step_limit(uint32_t n) { step_limit_ = n ? n : 1; }
  bool rehashing() const { return t_.rehashing; }
  const rehash_policy& policy() const { return policy_; }

  // The element, which becomes the most recently used, or end.  Advances a
  // running rehash by one step.
  iterator find(const K& key) {
    continue_rehash();
    if (t_.current->empty() && t_.other->empty()) return end();
    hit h = search(*t_.current, key);
    if (!h.bucket && t_.rehashing) h = search(*t_.other, key);
    if (!h.bucket) return end();
    if (h.link != h.bucket->begin()) h.bucket->splice(h.bucket->begin(), h.link);
    iterator e(*h.link);
    this->on_found(e);
    return e;
  }

  // Unique insertion at the back of the element list; end when the key is
  // present (the element is left alone) or memory ran out.
  iterator insert(const value_type& v) {
    rehash_decision d = policy_.need_rehash(t_.current->size(), count_, +1);
    if (d.rehash && auto_rehash_ && !rehash(d.buckets) && t_.current->empty()) return end();
    table& target = t_.rehashing ? *t_.other : *t_.current;
    if (static_cast<uint64_t>(static_cast<float>(target.size()) * policy_.max_load_factor) == 0) return end();
    if (search(*t_.current, v.first).bucket || (t_.rehashing && search(*t_.other, v.first).bucket)) return end();
    element_node* e = elements::create_node(v);
    if (!e) return end();
    elements::link_before(end(), e);
    chain& bucket = target[bucket_of(v.first, target.size())];
    if (bucket.insert(bucket.begin(), e) == bucket.end()) {
      elements::unlink(iterator(e));
      elements::destroy_node(e);
      return end();
    }
    ++count_;
    return iterator(e);
  }

  // The element that followed the erased one, or end on a miss.
  iterator erase(const K& key) {
    if (t_.current->empty()) return end();
    table* where = t_.current;
    hit h = search(*t_.current, key);
    if (!h.bucket && t_.rehashing) {
      where = t_.other;
      h = search(*t_.other, key);
    }
    if (!h.bucket) return end();
    return erase_hit(where, h);
  }
  iterator erase(iterator it) {
    if (it == end() || !it) return end();
    list_node_base* e = it.node();
    table* where = t_.current;
    hit h = locate(*t_.current, e, it->first);
    if (!h.bucket && t_.rehashing) {
      where = t_.other;
      h = locate(*t_.other, e, it->first);
    }
    if (!h.bucket) return end();
    return erase_hit(where, h);
  }

  // Erases every element and gives the bucket tables back.
  void clear() {
    while (!this->empty()) erase(this->begin());
    finish_rehash();
    rehash(0);
    t_.other->clear();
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
    if (!t_.start(n)) return false;
    continue_rehash();
    return true;
  }

  // Moves up to the step limit of chain nodes into the new table; true when
  // the old table is empty.
  bool rehash_step() {
    uint32_t moved = 0;
    while (t_.cursor < t_.current->size()) {
      chain& from = (*t_.current)[t_.cursor];
      while (!from.empty()) {
        typename chain::iterator link = from.begin();
        from.unlink(link);
        chain& to = (*t_.other)[bucket_of(element(link)->value.first, t_.target)];
        chain::link_before(to.begin(), link.node());
        if (++moved >= step_limit_) return false;
      }
      ++t_.cursor;
    }
    return true;
  }

  // One step of a running rehash; the tables swap when it completes.
  void continue_rehash() {
    if (t_.rehashing && rehash_step()) t_.finish();
  }

 private:
  using StoragePolicy::assign;
  using StoragePolicy::erase_from;
  using StoragePolicy::pop_back;
  using StoragePolicy::push_back;
  using StoragePolicy::push_front;
  using StoragePolicy::splice;

  struct hit {
    chain* bucket = nullptr;
    typename chain::iterator link;
  };

  static element_node* element(typename chain::iterator link) { return static_cast<element_node*>(*link); }
  uint64_t bucket_of(const K& key, uint64_t n) const { return static_cast<uint64_t>(hash_(key)) % n; }

  hit search(table& t, const K& key) {
    if (t.empty()) return {};
    chain& bucket = t[bucket_of(key, t.size())];
    for (typename chain::iterator it = bucket.begin(); it != bucket.end(); ++it)
      if (equal_(element(it)->value.first, key)) return {&bucket, it};
    return {};
  }
  hit locate(table& t, list_node_base* e, const K& key) {
    if (t.empty()) return {};
    chain& bucket = t[bucket_of(key, t.size())];
    for (typename chain::iterator it = bucket.begin(); it != bucket.end(); ++it)
      if (*it == e) return {&bucket, it};
    return {};
  }

  iterator erase_hit(table* where, hit h) {
    rehash_decision d = policy_.need_rehash(where->size(), count_, -1);
    iterator next = elements::erase(iterator(*h.link));
    h.bucket->erase(h.link);
    --count_;
    if (d.rehash && where == t_.current && auto_rehash_) rehash(d.buckets);
    return next;
  }

  // Completes a running rehash at once (used when the tables hold nothing).
  void finish_rehash() {
    while (t_.rehashing) continue_rehash();
  }

  [[no_unique_address]] Hash hash_;
  [[no_unique_address]] Equal equal_;
  rehash_policy policy_;
  bool auto_rehash_ = true;
  uint64_t count_ = 0;
  uint32_t step_limit_ = 100;
  rehash_tables<table, chain> t_;
};

}  // namespace lyx
}  // namespace zorv

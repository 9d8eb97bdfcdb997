// A table of at most `bound` entries that never refuses a new one: at the
// bound the least recently used entry goes to make room, the owner is told
// (so that what the entry stands for, a learnt rule, goes with it) and the
// eviction is counted, here and under the table's name in the process's
// figures (`--diag` per table, `--stats` in sum; docs/bounded-tables.md).
// A lookup or a renewal makes an entry the most recently used.  Only when
// memory runs out is an entry not learnt.
#pragma once

#include <cstdint>

#include "zorv/lyx/hash_map.h"
#include "zorv/runtime.h"

namespace zorv {

// The owner's hook for an evicted entry; the default does nothing.
struct IgnoreEviction {
  template <typename K, typename V>
  void operator()(const K&, V&) const {}
};

template <typename K, typename V, typename Hash = lyx::hash<K>, typename Equal = lyx::equal_to<K>>
class LruTable {
  using Map = lyx::hash_map<K, V, Hash, Equal>;

 public:
  using iterator = typename Map::iterator;

  // `name` is a literal naming the plug-in and what the table holds.
  LruTable(const char* name, uint64_t bound) : name_(name), bound_(bound > 0 ? bound : 1) {}
  LruTable(const LruTable&) = delete;
  LruTable& operator=(const LruTable&) = delete;

  // The entry, made the most recently used; null when absent.
  V* Find(const K& key) {
    if (map_.size() == 0) return nullptr;  // most tables are empty most of the time
    iterator it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }

  // The entry of `key`: found (made the most recently used, `value` not
  // used) or learnt with `value` after the least recently used entries
  // gave way while the table was full.  Null only when memory runs out.
  // `added`: the entry is new.
  template <typename OnEvict = IgnoreEviction>
  V* Learn(const K& key, const V& value, bool* added = nullptr, OnEvict&& on_evict = OnEvict()) {
    if (added) *added = false;
    if (V* known = Find(key)) return known;
    while (map_.size() >= bound_ && !map_.empty()) {
      iterator oldest = map_.begin();
      on_evict(oldest->first, oldest->second);
      map_.erase(oldest);
      ++evictions_;
      CountTableEviction(name_);
    }
    iterator it = map_.insert(typename Map::value_type(key, value));
    if (it == map_.end()) return nullptr;
    if (added) *added = true;
    return &it->second;
  }

  // Whether there was such an entry.
  bool Erase(const K& key) {
    if (map_.size() == 0) return false;
    iterator it = map_.find(key);
    if (it == map_.end()) return false;
    map_.erase(it);
    return true;
  }
  void Clear() { map_.clear(); }

  iterator begin() { return map_.begin(); }
  iterator end() { return map_.end(); }
  uint64_t size() const { return map_.size(); }
  uint64_t bound() const { return bound_; }
  // Entries that gave way to new ones since the table was made.
  uint64_t evictions() const { return evictions_; }
  const char* name() const { return name_; }

 private:
  const char* name_;
  uint64_t bound_;
  uint64_t evictions_ = 0;
  Map map_;
};

}  // namespace zorv

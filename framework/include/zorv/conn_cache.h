// The per-thread connection table of the transports: tuple -> connection
// object, found from either direction, kept in least-recently-used order
// (the front of the element list has gone longest without a packet), with
// an idle sweep on the capture clock whenever a connection is inserted or
// looked up.
//
// The object type T provides
//   lyx::list_node_base* cache_position;  its element, null when in no table
//   uint64_t last_activity;               engine milliseconds (Conn)
//   void Closed(); void Expired();        Conn
//   void Close();                         ClassifyConn: ends the child chain
#pragma once

#include <cstdint>

#include "zorv/lyx/hash_map.h"
#include "zorv/memtag_guard.h"
#include "zorv/murb_c.h"
#include "zorv/runtime.h"
#include "zorv/types.h"

namespace zorv {

// Symmetric: both directions of a connection fall into one bucket.
struct Tuple_Hash_Ptr {
  uint32_t operator()(const Tuple& t) const {
    return Words(t.src) + Words(t.dst) + t.sport + t.dport + t.proto;
  }
  static uint32_t Words(const IpAddr& a) {
    return static_cast<uint32_t>(a.hi >> 32) + static_cast<uint32_t>(a.hi) + static_cast<uint32_t>(a.lo >> 32) +
           static_cast<uint32_t>(a.lo);
  }
};

// Equal protocols, the same address family and the same two ends, in the
// same or the opposite order.
struct Tuple_Equal_Ptr {
  bool operator()(const Tuple& a, const Tuple& b) const {
    if (a.proto != b.proto || a.v6 != b.v6) return false;
    if (a.src == b.src && a.dst == b.dst && a.sport == b.sport && a.dport == b.dport) return true;
    return a.src == b.dst && a.dst == b.src && a.sport == b.dport && a.dport == b.sport;
  }
};

// Direction of a packet against a connection's stored key: 0 when its
// source end (address and port) is the key's source end.
inline uint8_t DirectionOf(const Tuple& packet, const Tuple& key) {
  return packet.src == key.src && packet.sport == key.sport ? 0 : 1;
}

// The storage policy: LRU order, and the steps run on an element the table
// drops.  V is lyx::intrusive_ptr<T>.
template <typename V, typename A>
class ConnPolicy : public lyx::lru_storage_policy<const Tuple, V, A> {
 protected:
  // Idle expiry: out of the table, then told.
  static void on_expire(const V& object) {
    object->cache_position = nullptr;
    object->Closed();
    object->Expired();
  }
  // The connection's end.
  static void on_remove(const V& object) {
    object->cache_position = nullptr;
    object->Closed();
    object->Close();
  }
};

template <typename V>
class ConnCache
    : public lyx::hash_map<const Tuple, V, Tuple_Hash_Ptr, Tuple_Equal_Ptr, local_container_alloc<V>,
                           ConnPolicy<V, local_container_alloc<V>>> {
  using Policy = ConnPolicy<V, local_container_alloc<V>>;
  using Map = lyx::hash_map<const Tuple, V, Tuple_Hash_Ptr, Tuple_Equal_Ptr, local_container_alloc<V>, Policy>;

 public:
  using iterator = typename Map::iterator;

  ConnCache() = default;
  ConnCache(const ConnCache&) = delete;
  ConnCache& operator=(const ConnCache&) = delete;
  virtual ~ConnCache() { Clear(); }

  // Sweeps idle connections, then inserts.  False (ThrowError(12), one
  // failure counted) when the map refuses; the caller drops its object.
  bool Insert(const Tuple& key, const V& object) {
    MemTagGuard tag(MemTagGuard::kCategory, uint32_t{kMemConnTable} << 16);
    if (timeout_ != 0) Sweep();
    iterator it = Map::insert(typename Map::value_type(key, object));
    if (it == this->end()) {
      ThrowError(12);
      ++failures_;
      return false;
    }
    ++size_;
    ++allocations_;
    if (size_ > peak_) peak_ = size_;
    object->cache_position = it.node();
    return true;
  }

  // Finds the connection of the tuple after sweeping the idle ones, so an
  // idle connection has ended by its next packet whether or not another
  // connection was inserted in between (the report then does not depend
  // on how connections are spread over worker threads).
  iterator find(const Tuple& key) {
    if (timeout_ != 0) Sweep();
    return Map::find(key);
  }

  // Ends the connection of the tuple; the element that followed it (valid
  // unless the object's own steps ended other connections), or end when it
  // is absent.  The object is out of the table before it is told, so what
  // it does then cannot reach its own element again.
  iterator Remove(const Tuple& tuple) {
    iterator it = Map::find(tuple);
    if (it == this->end()) return it;
    return RemoveAt(it);
  }

  // Ends every connection.
  void Clear() {
    while (!this->empty()) RemoveAt(this->begin());
  }

  // Moves the object's element to the most-recently-used end; nothing for
  // an object in no table.
  template <typename T>
  void Touch(T& object) {
    if (object.cache_position) this->on_found(iterator(object.cache_position));
  }

  // 0 lets the table grow and shrink with its connections; n > 0 fixes it
  // at the first table prime not below n.
  bool SetBucketCount(uint32_t n) {
    uint64_t p = n > 0 ? lyx::rehash_policy::prime_not_below(static_cast<float>(n)) : this->size();
    if (!Map::rehash(p)) return false;
    this->set_auto_rehash(!(n > 0 && this->bucket_count() >= 1));
    return true;
  }

  // Four lines of diagnostics through murb_diag_printf.
  void Dump() const {
    murb_diag_printf(" Cache Size: %lu (Peak:%lu)\n", static_cast<unsigned long>(size_),
                     static_cast<unsigned long>(peak_));
    murb_diag_printf("Lru Timeout: %u seconds\n", timeout_);
    murb_diag_printf("Allocations: %lu (Normal:%lu Lru:%lu)\n", static_cast<unsigned long>(allocations_),
                     static_cast<unsigned long>(allocations_), static_cast<unsigned long>(expirations_));
    murb_diag_printf("   Failures: %lu (Conn:0 Cache:%lu)\n", static_cast<unsigned long>(failures_),
                     static_cast<unsigned long>(failures_));
  }

  // Idle timeout in seconds; 0 switches the sweep off.  Acts at the next
  // insertion.
  uint32_t timeout() const { return timeout_; }
  void set_timeout(uint32_t seconds) { timeout_ = seconds; }

  uint64_t failures() const { return failures_; }
  uint64_t expirations() const { return expirations_; }
  uint64_t allocations() const { return allocations_; }
  uint64_t count() const { return size_; }
  uint64_t peak() const { return peak_; }

  // Idle: whole seconds since the last-activity second exceed the timeout.
  static bool IsIdle(uint64_t last_activity_ms, uint64_t now_ms, uint32_t timeout) {
    uint64_t from = last_activity_ms - last_activity_ms % 1000;
    if (now_ms <= from) return false;  // a clock that went back is not idleness
    return (now_ms - from) / 1000 > timeout;
  }

 private:
  void Sweep() {
    uint64_t t = now();
    while (!this->empty()) {
      iterator it = this->begin();
      V object = it->second;
      if (object && !IsIdle(object->last_activity, t, timeout_)) break;
      Map::erase(it);
      --size_;
      ++expirations_;
      if (object) Policy::on_expire(object);
    }
  }

  iterator RemoveAt(iterator it) {
    V object = it->second;  // keeps it alive while it is told
    iterator next = Map::erase(it);
    --size_;
    if (object) Policy::on_remove(object);
    return next;
  }

  uint64_t failures_ = 0;
  uint64_t expirations_ = 0;
  uint64_t allocations_ = 0;
  uint64_t size_ = 0;
  uint64_t peak_ = 0;
  uint32_t timeout_ = 3600;
};

}  // namespace zorv

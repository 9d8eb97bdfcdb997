// The per-thread connection table of the transports: tuple -> connection
// object, found from either direction, kept in least-recently-used order
// (the front of the element list has gone longest without a packet), with
// an idle sweep on the capture clock whenever a connection is inserted or
// looked up.
//
// Young connections (a TCP connection whose handshake has not completed, a
// UDP conversation of one packet) are also on a second list, in the same
// order, and go after the young timeout, a short one: held for the full
// timeout, unanswered SYNs from random sources fill any memory.  The owner
// inserts a connection as young and promotes it once it is established.
//
// Past the memory ceiling of the process (ProcessFootprint: every worker's
// tables and plug-ins, the report's records, what resident memory shows of
// them), an insertion first drops up to two entries of this table: the
// least recently used young one, else the least recently used one.  Those
// are counted as evicted early.  The ceiling is one for all workers: each
// worker that inserts while the process is over it gives up entries of its
// own.
//
// Every end (close, idle expiry, eviction) is told to Conn::l_end_observer
// with the capture time of the end: now, or for idle expiry the second at
// which the connection became idle (told as idle).
//
// The object type T provides
//   lyx::list_node_base* cache_position;  its element, null when in no table
//   uint64_t last_activity;               engine milliseconds (Conn)
//   void Closed(); void Expired();        Conn
//   void Close();                         ClassifyConn: ends the child chain
//   ConnAgeLink young_link;               optional: without it nothing is young
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "zorv/conn.h"
#include "framework/conn_map.h"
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

// A connection's place on its table's list of young connections.
struct ConnAgeLink {
  ConnAgeLink* prev = nullptr;
  ConnAgeLink* next = nullptr;
  lyx::list_node_base* element = nullptr;  // the table's element; null: not young
};

// The storage policy: LRU order, and the steps run on an element the table
// drops.  V is lyx::intrusive_ptr<T>.
template <typename V, typename A>
class ConnPolicy : public ConnMapLruPolicy<const Tuple, V, A> {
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
    : public ConnMap<const Tuple, V, Tuple_Hash_Ptr, Tuple_Equal_Ptr, local_container_alloc<V>,
                     ConnPolicy<V, local_container_alloc<V>>> {
  using Policy = ConnPolicy<V, local_container_alloc<V>>;
  using Map = ConnMap<const Tuple, V, Tuple_Hash_Ptr, Tuple_Equal_Ptr, local_container_alloc<V>, Policy>;
  using Object = std::remove_reference_t<decltype(*std::declval<V>())>;
  static constexpr bool kHasYoung = requires(Object& o) { o.young_link; };

 public:
  using iterator = typename Map::iterator;

  ConnCache() { young_.prev = young_.next = &young_; }
  ConnCache(const ConnCache&) = delete;
  ConnCache& operator=(const ConnCache&) = delete;
  virtual ~ConnCache() { Clear(); }

  // Sweeps idle connections, then inserts (as a young connection when
  // `young` and the object type can be young).  False (ThrowError(kErrorNoMemory), one
  // failure counted) when the map refuses; the caller drops its object.
  bool Insert(const Tuple& key, const V& object, bool young = false) {
    MemTagGuard tag(MemTagGuard::kCategory, uint32_t{kMemConnTable} << 16);
    if (timeout_ != 0 || young_timeout_ != 0) Sweep();
    if (memory_limit_ != 0 && ProcessFootprint() > memory_limit_) EvictForMemory();
    iterator it = Map::insert(typename Map::value_type(key, object));
    if (it == this->end()) {
      ThrowError(kErrorNoMemory);
      ++failures_;
      return false;
    }
    ++size_;
    ++allocations_;
    if (size_ > peak_) peak_ = size_;
    object->cache_position = it.node();
    if constexpr (kHasYoung) {
      if (young) LinkYoung(object->young_link, it.node());
    }
    return true;
  }

  // Finds the connection of the tuple after sweeping the idle ones, so an
  // idle connection has ended by its next packet whether or not another
  // connection was inserted in between (the report then does not depend
  // on how connections are spread over worker threads).
  iterator find(const Tuple& key) {
    if (timeout_ != 0 || young_timeout_ != 0) Sweep();
    // The young list moves with the connection's activity (Touch), not
    // with look-ups, so that its front is always the longest idle.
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
    if (!object.cache_position) return;
    this->on_found(iterator(object.cache_position));
    if constexpr (kHasYoung) MoveYoungToBack(object.young_link);
  }

  // The connection is established: from now on only the idle timeout ends
  // it.  Nothing for one that is not young.
  template <typename T>
  void Promote(T& object) {
    if constexpr (kHasYoung) UnlinkYoung(object.young_link);
  }

  // Ends the idle connections now (the capture clock of the thread).
  void SweepIdle() {
    if (timeout_ != 0 || young_timeout_ != 0) Sweep();
  }

  // 0 lets the table grow and shrink with its connections; n > 0 fixes it
  // at the first table prime not below n.
  bool SetBucketCount(uint32_t n) {
    uint64_t p = n > 0 ? lyx::rehash_policy::prime_not_below(static_cast<float>(n)) : this->size();
    if (!Map::rehash(p)) return false;
    this->set_auto_rehash(!(n > 0 && this->bucket_count() >= 1));
    return true;
  }

  // Six lines of diagnostics through murb_diag_printf.
  void Dump() const {
    murb_diag_printf(" Cache Size: %lu (Peak:%lu)\n", static_cast<unsigned long>(size_),
                     static_cast<unsigned long>(peak_));
    murb_diag_printf("Lru Timeout: %u seconds\n", timeout_);
    murb_diag_printf("Allocations: %lu (Normal:%lu Lru:%lu)\n", static_cast<unsigned long>(allocations_),
                     static_cast<unsigned long>(allocations_), static_cast<unsigned long>(expirations_));
    murb_diag_printf("   Failures: %lu (Conn:0 Cache:%lu)\n", static_cast<unsigned long>(failures_),
                     static_cast<unsigned long>(failures_));
    murb_diag_printf("      Young: %lu (Timeout:%u seconds Expired:%lu)\n", static_cast<unsigned long>(young_count_),
                     young_timeout_, static_cast<unsigned long>(young_expirations_));
    murb_diag_printf("    Evicted: %lu (Ceiling:%lu bytes per process)\n", static_cast<unsigned long>(evictions_),
                     static_cast<unsigned long>(memory_limit_));
  }

  // Idle timeout in seconds; 0 switches the sweep off.  Acts at the next
  // insertion.
  uint32_t timeout() const { return timeout_; }
  void set_timeout(uint32_t seconds) {
    timeout_ = seconds;
    swept_second_ = kNoSweep;
  }
  // Idle timeout of young connections in seconds; 0: the idle timeout.
  uint32_t young_timeout() const { return young_timeout_; }
  void set_young_timeout(uint32_t seconds) {
    young_timeout_ = seconds;
    swept_second_ = kNoSweep;
  }
  // The process's memory ceiling in bytes; 0: none.
  int64_t memory_limit() const { return memory_limit_; }
  void set_memory_limit(int64_t bytes) { memory_limit_ = bytes > 0 ? bytes : 0; }

  uint64_t failures() const { return failures_; }
  uint64_t expirations() const { return expirations_; }
  uint64_t young_expirations() const { return young_expirations_; }
  uint64_t evictions() const { return evictions_; }
  uint64_t allocations() const { return allocations_; }
  uint64_t count() const { return size_; }
  uint64_t young_count() const { return young_count_; }
  uint64_t peak() const { return peak_; }

  // Idle: whole seconds since the last-activity second exceed the timeout.
  static bool IsIdle(uint64_t last_activity_ms, uint64_t now_ms, uint32_t timeout) {
    uint64_t from = last_activity_ms - last_activity_ms % 1000;
    if (now_ms <= from) return false;  // a clock that went back is not idleness
    return (now_ms - from) / 1000 > timeout;
  }
  // The first millisecond at which IsIdle holds.
  static uint64_t IdleFrom(uint64_t last_activity_ms, uint32_t timeout) {
    return last_activity_ms - last_activity_ms % 1000 + (uint64_t{timeout} + 1) * 1000;
  }

 private:
  static void TellEnd(const V& object, uint64_t end_ms, bool idle = false) {
    if constexpr (std::is_base_of_v<Conn, Object>) {
      if (Conn::l_end_observer && object) Conn::l_end_observer(static_cast<Conn*>(object.get()), end_ms, idle);
    }
  }

  void LinkYoung(ConnAgeLink& link, lyx::list_node_base* element) {
    if (link.element) return;
    link.element = element;
    link.prev = young_.prev;
    link.next = &young_;
    young_.prev->next = &link;
    young_.prev = &link;
    ++young_count_;
  }
  void UnlinkYoung(ConnAgeLink& link) {
    if (!link.element) return;
    link.prev->next = link.next;
    link.next->prev = link.prev;
    link.prev = link.next = nullptr;
    link.element = nullptr;
    --young_count_;
  }
  void MoveYoungToBack(ConnAgeLink& link) {
    if (!link.element || young_.prev == &link) return;
    lyx::list_node_base* element = link.element;
    UnlinkYoung(link);
    LinkYoung(link, element);
  }

  // Out of the map and the young list; the object is told by the caller.
  V Take(iterator it) {
    V object = it->second;
    if constexpr (kHasYoung) {
      if (object) UnlinkYoung(object->young_link);
    }
    Map::erase(it);
    --size_;
    return object;
  }

  void Sweep() {
    uint64_t t = now();
    // Idleness changes only at whole seconds (IsIdle): while the clock is
    // in the second of the last sweep and both fronts are the ones it left,
    // it would find them not idle again, and touch their cold memory for
    // nothing.
    const uint64_t second = t / 1000;
    if (second == swept_second_ && Fronts() == swept_fronts_) return;
    while (timeout_ != 0 && !this->empty()) {
      iterator it = this->begin();
      const V& front = it->second;
      if (front && !IsIdle(front->last_activity, t, timeout_)) break;
      V object = Take(it);
      ++expirations_;
      if (object) {
        TellEnd(object, IdleFrom(object->last_activity, timeout_), true);
        Policy::on_expire(object);
      }
    }
    if constexpr (kHasYoung) {
      const uint32_t young_timeout = young_timeout_ != 0 ? young_timeout_ : timeout_;
      while (young_timeout != 0 && young_.next != &young_) {
        iterator it(young_.next->element);
        if (!IsIdle(it->second->last_activity, t, young_timeout)) break;
        V object = Take(it);
        ++expirations_;
        ++young_expirations_;
        TellEnd(object, IdleFrom(object->last_activity, young_timeout), true);
        Policy::on_expire(object);
      }
    }
    swept_second_ = second;
    swept_fronts_ = Fronts();
  }

  // The elements at the front of the table and of the young list.
  struct FrontPair {
    const void* table = nullptr;
    const void* young = nullptr;
    bool operator==(const FrontPair&) const = default;
  };
  FrontPair Fronts() {
    FrontPair f;
    if (!this->empty()) f.table = this->begin().node();
    if constexpr (kHasYoung) f.young = young_.next;
    return f;
  }

  // Two entries at most per insertion: the table that grows gives up its
  // own entries, and a table that inserts rarely is not emptied at once.
  void EvictForMemory() {
    for (int i = 0; i < 2 && !this->empty(); ++i) {
      iterator it = this->begin();
      if constexpr (kHasYoung) {
        if (young_.next != &young_) it = iterator(young_.next->element);
      }
      V object = Take(it);
      ++evictions_;
      CountEarlyEviction();
      if (object) {
        TellEnd(object, now());
        Policy::on_expire(object);
      }
    }
  }

  iterator RemoveAt(iterator it) {
    V object = it->second;  // keeps it alive while it is told
    if constexpr (kHasYoung) {
      if (object) UnlinkYoung(object->young_link);
    }
    iterator next = Map::erase(it);
    --size_;
    if (object) {
      TellEnd(object, now());
      Policy::on_remove(object);
    }
    return next;
  }

  ConnAgeLink young_;  // sentinel: next is the least recently used young connection
  uint64_t failures_ = 0;
  uint64_t expirations_ = 0;
  uint64_t young_expirations_ = 0;
  uint64_t evictions_ = 0;
  uint64_t allocations_ = 0;
  uint64_t size_ = 0;
  uint64_t young_count_ = 0;
  uint64_t peak_ = 0;
  int64_t memory_limit_ = 0;
  uint32_t timeout_ = 3600;
  uint32_t young_timeout_ = 0;
  static constexpr uint64_t kNoSweep = UINT64_MAX;
  uint64_t swept_second_ = kNoSweep;  // of the last sweep
  FrontPair swept_fronts_;            // what it left at the fronts
};

}  // namespace zorv

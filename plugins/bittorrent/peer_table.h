// The peers a worker thread knows: endpoints learnt from announces,
// tracker and hash-table replies, peer exchange and recognised flows, kept
// alike on every worker through the plug-in's replicated event.  A
// connection to or from one is BitTorrent from its first packet.  Entries
// live for the peer lifetime after their last sighting; the table holds at
// most kMaxPeers, the least recently used giving way.
#pragma once

#include <cstdint>

#include "zorv/types.h"

namespace zorv {

// A peer as learnt and posted: transport 0 stands for TCP and UDP alike.
struct PeerRecord {
  IpAddr address;
  uint16_t port = 0;
  uint8_t transport = 0;
  int32_t protocol_id = 0;  // a second name to push (a tracker's), or 0
};

inline constexpr uint8_t kPeerBothTransports = 0;

// The wire form of one record: address (16 bytes, network order), port
// (big-endian), transport, identifier (big-endian).
inline constexpr uint32_t kPeerWireSize = 23;

// Sizes of whole records; an empty payload converts to one record's size,
// as the engine asks of every event.
uint32_t SerializedPeerSize(uint32_t memory_size);
uint32_t DeserializedPeerSize(uint32_t wire_size);
// Each whole record; false when the output cannot take them.
bool SerializePeers(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializePeers(const void* input, uint32_t input_size, void* output, uint32_t output_size);

struct PeerKey {
  IpAddr address;
  uint16_t port = 0;
  uint8_t transport = 0;
  bool operator==(const PeerKey& o) const {
    return address == o.address && port == o.port && transport == o.transport;
  }
};

// A mix of the whole key in which every bit reaches the low bits that
// pick a slot (peers of one reply often differ in a few low bits).
uint32_t PeerKeyHash(const PeerKey& k);

// Entries lie in one array in the order of use, linked from the least to
// the most recently used, and are found through an open-addressing index
// (linear probing, at most half of its slots used) whose slots hold the
// key's hash beside the entry's place: a look-up reads one slot line and
// the entry it names, where a chained map read a node per step.  The place
// of an entry that goes is the next new entry's (at the bound, the one
// that made room), so nothing else moves.
// Both grow by doubling up to the bound and are allocated on the worker's
// heap under the peer table's memory tag.
class PeerTable {
 public:
  static constexpr uint64_t kMaxPeers = 32768;
  static constexpr uint64_t kSweepIntervalMs = 1000;
  static constexpr uint64_t kDefaultLifetimeMs = 300000;

  explicit PeerTable(uint64_t now_ms) : last_sweep_ms_(now_ms) {}
  ~PeerTable();
  PeerTable(const PeerTable&) = delete;
  PeerTable& operator=(const PeerTable&) = delete;

  // The peer on either end of the tuple for `transport` (6 or 17): its
  // identifier, and its lifetime starts again.  False when neither is known.
  bool Lookup(uint8_t transport, const Tuple& tuple, int32_t& protocol_id, uint64_t now_ms);
  // Stores a posted record: a known peer takes the record's identifier
  // and keeps its deadline; a new one lives a lifetime from now.
  // Transport 0 stores a TCP and a UDP entry.  Other transports, and
  // endpoints no single peer has (unspecified, multicast, broadcast, port
  // 0), are ignored.
  void Learn(const PeerRecord& record, uint64_t now_ms);
  // Starts loading the index slots where Learn will look for the record's
  // entries, for a caller about to learn many (an event's peers).
  void Prefetch(const PeerRecord& record) const;

  void set_lifetime_ms(uint64_t ms) { lifetime_ms_ = ms; }
  uint64_t lifetime_ms() const { return lifetime_ms_; }
  uint64_t size() const { return count_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // `older` of a free place; its `newer` links the next free one.
  static constexpr uint32_t kFreeEntry = UINT32_MAX - 1;
  struct Entry {
    PeerKey key;
    int32_t protocol_id = 0;
    uint32_t older = kNone;  // towards the least recently used
    uint32_t newer = kNone;
    uint64_t deadline_ms = 0;
  };
  struct Slot {
    uint32_t hash = 0;
    uint32_t entry = kNone;  // kNone: free
  };
  // Over capacity: the least recently used go; once a second, the expired
  // ones from the least recently used end on.
  void Purge(uint64_t now_ms);
  void Store(const PeerKey& key, int32_t protocol_id, uint64_t now_ms);

  // The entry of `key`, which becomes the most recently used, or kNone.
  uint32_t Find(const PeerKey& key, uint32_t hash);
  // The slot naming entry `e` (of hash `hash`).
  uint32_t SlotOfEntry(uint32_t e, uint32_t hash) const;
  void PrefetchSlot(uint32_t hash) const;
  void Erase(uint32_t e);
  // A new most recently used entry; the least recently used goes first
  // when the table is at its bound or cannot grow.
  void Insert(const PeerKey& key, uint32_t hash, int32_t protocol_id, uint64_t deadline_ms);
  bool Grow();
  void Unlink(uint32_t e);
  void LinkNewest(uint32_t e);

  Entry* entries_ = nullptr;
  Slot* slots_ = nullptr;
  uint32_t capacity_ = 0;   // entries the array holds
  uint32_t slot_mask_ = 0;  // slots - 1 (slots: twice the capacity)
  uint32_t count_ = 0;      // entries in use
  uint32_t used_ = 0;       // places ever taken, free ones included
  uint32_t free_ = kNone;   // the last place freed
  uint32_t oldest_ = kNone;
  uint32_t newest_ = kNone;
  uint64_t lifetime_ms_ = kDefaultLifetimeMs;
  uint64_t last_sweep_ms_;
};

// Whether a peer read from a packet may be learnt.
bool IsLearnablePeer(const IpAddr& address, uint16_t port);

}  // namespace zorv

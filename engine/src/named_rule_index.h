// The IP and port store's index of the rules that name one endpoint, one
// address or one port: an open-addressing table (linear probing, a power
// of two of slots, at most half of them used) from what the rules name to
// the first of them, the others linked through the rules' `next_named`.
// A slot holds the key's hash beside its rule, so that a probe reads the
// rule only when the hashes agree; a removal shifts the slots after it
// back, so no slot is ever marked deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include "store_memory.h"
#include "zorv/prefetch.h"
#include "zorv/types.h"

namespace zorv {

// What an indexed rule names: the address (unspecified for a port rule),
// the port (0 for an address rule), the protocol and the kind of rule.
struct NamedKey {
  IpAddr addr;
  uint16_t port = 0;
  uint8_t proto = 0;
  uint8_t kind = 0;
  bool operator==(const NamedKey& o) const {
    return addr == o.addr && port == o.port && proto == o.proto && kind == o.kind;
  }
};

inline uint64_t HashOf(const NamedKey& k) {
  uint64_t h = k.addr.hi * 0x9E3779B97F4A7C15ull ^ k.addr.lo;
  h ^= (uint64_t{k.port} << 16 | uint64_t{k.proto} << 8 | k.kind) << 40;
  // The finaliser of MurmurHash3: every input bit reaches the low bits
  // that pick the slot.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

// `KeyOf(const Rule&)` gives the key a rule is indexed under.
template <typename Rule, NamedKey (*KeyOf)(const Rule&)>
class NamedRuleIndex {
 public:
  // The first rule of `key`, or null.
  Rule* Find(const NamedKey& key) const {
    if (used_ == 0) return nullptr;
    const uint64_t hash = HashOf(key);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i].rule; i = (i + 1) & mask)
      if (slots_[i].hash == hash && KeyOf(*slots_[i].rule) == key) return slots_[i].rule;
    return nullptr;
  }
  // Asks the processor to load the slot where `key` would be found: a
  // caller about to add several rules starts their look-ups' memory reads
  // together instead of one after the other.
  void Prefetch(const NamedKey& key) const {
    if (slots_.empty()) return;
    PrefetchForRead(slots_.data() + (HashOf(key) & (slots_.size() - 1)));
  }
  // Puts `rule` first among the rules of its key.  Throws when the table
  // cannot grow; the rule is not indexed then.
  void Insert(Rule* rule) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    const NamedKey key = KeyOf(*rule);
    const uint64_t hash = HashOf(key);
    Slot& slot = SlotOf(key, hash);
    rule->next_named = slot.rule;
    if (!slot.rule) ++used_;
    slot = {hash, rule};
  }
  // Takes `rule` out; nothing when it is not indexed.
  void Remove(Rule* rule) {
    if (used_ == 0) return;
    const NamedKey key = KeyOf(*rule);
    const uint64_t hash = HashOf(key);
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    for (; slots_[i].rule; i = (i + 1) & mask)
      if (slots_[i].hash == hash && KeyOf(*slots_[i].rule) == key) break;
    if (!slots_[i].rule) return;
    for (Rule** link = &slots_[i].rule; *link; link = &(*link)->next_named) {
      if (*link != rule) continue;
      *link = rule->next_named;
      break;
    }
    rule->next_named = nullptr;
    if (slots_[i].rule) return;
    // The key's last rule went: shift back every slot after it that the
    // freed one lies between its home slot and itself.
    --used_;
    for (size_t j = (i + 1) & mask; slots_[j].rule; j = (j + 1) & mask) {
      const size_t home = slots_[j].hash & mask;
      const bool between = i <= j ? (home <= i || home > j) : (home <= i && home > j);
      if (!between) continue;
      slots_[i] = slots_[j];
      slots_[j] = Slot{};
      i = j;
    }
  }
  bool empty() const { return used_ == 0; }

 private:
  struct Slot {
    uint64_t hash = 0;
    Rule* rule = nullptr;  // null: free
  };
  // The slot of `key`, or the free slot where it would go.
  Slot& SlotOf(const NamedKey& key, uint64_t hash) {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].rule && !(slots_[i].hash == hash && KeyOf(*slots_[i].rule) == key)) i = (i + 1) & mask;
    return slots_[i];
  }
  void Grow() {
    StoreVector<Slot> bigger(slots_.empty() ? kMinSlots : slots_.size() * 2);
    const size_t mask = bigger.size() - 1;
    for (const Slot& s : slots_) {
      if (!s.rule) continue;
      size_t i = s.hash & mask;
      while (bigger[i].rule) i = (i + 1) & mask;
      bigger[i] = s;
    }
    slots_.swap(bigger);
  }

  static constexpr size_t kMinSlots = 64;
  StoreVector<Slot> slots_;
  size_t used_ = 0;  // keys
};

}  // namespace zorv

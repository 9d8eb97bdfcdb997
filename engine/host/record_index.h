// The report's look-up of a connection's record by the connection's key,
// at every packet: an open-addressing table of (key, record number) pairs
// in one array, probed linearly from a mixed hash of the key.  A packet of
// a known connection reads one slot, mostly one cache line; a node-based
// map read a bucket and a node, and took and freed a node for every packet
// it was asked to insert for an existing key.  The last key asked is kept
// beside the table: a connection's packets often come in runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorv {

class RecordIndex {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  // The record number of `key`, or kNone.
  size_t Find(uint64_t key) const {
    if (slots_.empty()) return kNone;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.record_plus_one == 0) return kNone;
      if (s.key == key) return s.record_plus_one - 1;
    }
  }

  // The record number of `key`; when it has none, `record` becomes it and
  // `inserted` is set.
  size_t FindOrInsert(uint64_t key, size_t record, bool& inserted) {
    inserted = false;
    if (last_record_plus_one_ != 0 && key == last_key_) return last_record_plus_one_ - 1;
    const size_t found = Insert(key, record, inserted);
    last_key_ = key;
    last_record_plus_one_ = found + 1;
    return found;
  }

  size_t size() const { return count_; }

  // Gives the memory back.
  void Clear() {
    std::vector<Slot>().swap(slots_);
    count_ = 0;
    mask_ = 0;
    last_record_plus_one_ = 0;
  }

 private:
  size_t Insert(uint64_t key, size_t record, bool& inserted) {
    if ((count_ + 1) * kLoadDenominator > slots_.size() * kLoadNumerator) Grow();
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.record_plus_one == 0) {
        s.key = key;
        s.record_plus_one = record + 1;
        ++count_;
        inserted = true;
        return record;
      }
      if (s.key == key) return s.record_plus_one - 1;
    }
  }

  struct Slot {
    uint64_t key = 0;
    size_t record_plus_one = 0;  // 0: empty
  };
  // At most three quarters full: linear probes stay short.
  static constexpr size_t kLoadNumerator = 3;
  static constexpr size_t kLoadDenominator = 4;
  static constexpr size_t kFirstSlots = 1024;

  // Connection keys are mostly consecutive numbers: mixed so that they
  // spread over the table (the finaliser of MurmurHash3).
  size_t Home(uint64_t key) const {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ull;
    key ^= key >> 33;
    return static_cast<size_t>(key) & mask_;
  }

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? kFirstSlots : old.size() * 2);
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.record_plus_one == 0) continue;
      size_t i = Home(s.key);
      while (slots_[i].record_plus_one != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
  size_t mask_ = 0;
  uint64_t last_key_ = 0;  // of the last FindOrInsert
  size_t last_record_plus_one_ = 0;  // 0: none
};

}  // namespace zorv

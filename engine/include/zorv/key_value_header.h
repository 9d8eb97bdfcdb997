// A block of "name SEP value" lines (HTTP and mail headers with ':', SDP
// and form lines with '=') parsed out of a flow buffer.  Entries hold
// stream offsets into the buffer that was parsed; they copy nothing and are
// valid while those bytes stay buffered.
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/lyx/list.h"
#include "zorv/murb_c.h"

namespace zorv {

struct KeyValueEntry {
  uint64_t name_start = 0;
  uint64_t name_end = 0;
  uint64_t value_start = 0;
  uint64_t value_end = 0;
};

class MURB_API KeyValueHeader {
 public:
  // State word: 1 more lines expected, 0 malformed, anything else complete.
  enum : uint32_t { kMalformed = 0, kParsing = 1, kComplete = 2 };
  // Hostile input: a block with more entries, more lines or a longer line
  // is malformed.
  static constexpr uint64_t kMaxEntries = 256;
  static constexpr uint64_t kMaxLines = 1024;
  static constexpr uint64_t kMaxLineLength = 8192;
  using EntryList = lyx::list<KeyValueEntry>;

  // separator 0: a holder of entries that its owner fills (AddEntry); such
  // a header does not parse.
  explicit KeyValueHeader(char separator = ':') : separator_(separator) {}

  // ---- Parsing (engine) ----

  // Parses from the read position.  The read position stays at the start
  // of the block until the block is complete (so `Sync` keeps every line
  // the entries point to) and then moves to the byte after the empty line.
  // True once complete; false while lines are missing or when malformed
  // (see State).
  bool Parse(FlowBuffer& b);
  // The same, the block ending at `limit` at the latest: reaching the limit
  // after a whole line (with or without its line feed) completes it.
  bool ParseUpTo(FlowBuffer& b, uint64_t limit);
  // Parses from pos and moves pos over every whole line parsed (also while
  // the block is incomplete), to the byte after the empty line at the end.
  bool Parse(FlowBuffer& b, uint64_t& pos, uint64_t limit = FlowBuffer::kNoLimit);
  // Frees the entries; state 1, nothing consumed.
  void Reset() {
    entries_.clear();
    entry_count_ = 0;
    state_ = kParsing;
    consumed_ = 0;
    lines_ = 0;
  }

  // ---- Lookups (inline) ----

  // The first entry whose whole name equals `name` without regard to case;
  // null when none.
  const KeyValueEntry* FindEntry(const char* name) const {
    uint64_t n = name ? murb_strlen(name) : 0;
    for (const KeyValueEntry& e : entries_) {
      if (e.name_end - e.name_start == n && NameStartsWith(e, name, n)) return &e;
    }
    return nullptr;
  }
  // True and the value of that entry.
  bool Find(const char* name, FlowString& value) const {
    const KeyValueEntry* e = FindEntry(name);
    if (!e) return false;
    value = Value(*e);
    return true;
  }
  // For families of names: the first entry whose name begins with prefix.
  const KeyValueEntry* FindEntryWithPrefix(const char* prefix) const {
    uint64_t n = prefix ? murb_strlen(prefix) : 0;
    for (const KeyValueEntry& e : entries_) {
      if (e.name_end - e.name_start >= n && NameStartsWith(e, prefix, n)) return &e;
    }
    return nullptr;
  }
  FlowString Name(const KeyValueEntry& e) const { return FlowString(buffer_, e.name_start, e.name_end - e.name_start); }
  FlowString Value(const KeyValueEntry& e) const {
    return FlowString(buffer_, e.value_start, e.value_end - e.value_start);
  }

  // ---- Entries and state ----

  // Appends an entry of the owner's own (false when the heap refuses).
  bool AddEntry(const KeyValueEntry& e) {
    if (!entries_.push_back(e)) return false;
    ++entry_count_;
    return true;
  }
  // Drops the first entry (nothing when there is none).
  void EraseFirstEntry() {
    if (entries_.empty()) return;
    entries_.erase(entries_.begin());
    --entry_count_;
  }
  // Read-only: entries come and go through Parse, AddEntry and
  // EraseFirstEntry, which count them.
  const EntryList& Entries() const { return entries_; }
  uint64_t Count() const { return entry_count_; }
  // The buffer the entries refer to.
  FlowBuffer* Buffer() const { return buffer_; }
  void SetBuffer(FlowBuffer* b) { buffer_ = b; }
  uint32_t State() const { return state_; }
  void SetState(uint32_t s) { state_ = s; }
  char Separator() const { return separator_; }
  // Bytes of the block parsed so far.
  uint64_t Consumed() const { return consumed_; }

 private:
  bool NameStartsWith(const KeyValueEntry& e, const char* name, uint64_t n) const {
    return buffer_ && (n == 0 || buffer_->CaseCompare(e.name_start, name, n) == 0);
  }
  bool Malformed() {
    state_ = kMalformed;
    return false;
  }

  EntryList entries_;
  uint64_t entry_count_ = 0;  // the list's length, kept so the entry bound costs no walk
  FlowBuffer* buffer_ = nullptr;
  uint64_t consumed_ = 0;
  uint64_t lines_ = 0;
  uint32_t state_ = kParsing;
  char separator_;
};

}  // namespace zorv

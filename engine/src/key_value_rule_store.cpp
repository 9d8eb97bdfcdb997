// The key and value rule store.
#include "zorv/key_value_rule_store.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine_internal.h"
#include "rule_store_internal.h"
#include "store_memory.h"
#include "zorv/flow_string.h"
#include "zorv/memtag_guard.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

StoreString Lowered(const char* s, uint64_t n) {
  StoreString out(s, n);
  for (char& c : out) c = Lower(c);
  return out;
}

// A lowered copy for one look-up: on the stack when it is short (header
// names and most values), else on the store's heap.  Throws when memory
// runs out.
class LoweredView {
 public:
  LoweredView(const char* s, uint64_t n) {
    if (n <= sizeof(inline_)) {
      for (uint64_t i = 0; i < n; ++i) inline_[i] = Lower(s[i]);
      view_ = std::string_view(inline_, n);
    } else {
      heap_ = Lowered(s, n);
      view_ = heap_;
    }
  }
  LoweredView(const LoweredView&) = delete;
  LoweredView& operator=(const LoweredView&) = delete;
  std::string_view view() const { return view_; }

 private:
  char inline_[256];
  StoreString heap_;
  std::string_view view_;
};

struct KeyValueRule : StoredRule {
  StoreString key;      // as given
  StoreString pattern;  // as given
  StoreString key_lower;
  StoreString pattern_lower;
  size_t literal_length = 0;  // characters of the pattern other than '*'
  uint64_t seq = 0;           // order of addition
  size_t shape_slot = 0;      // where the list of its pattern's shape holds it
  // The rules of the same key and pattern, in the order of addition.
  KeyValueRule* spec_prev = nullptr;
  KeyValueRule* spec_next = nullptr;
};

// Where a matched rule joins a chain: by ascending rank
// (`KeyValueRuleStore::Rank`); at equal rank the more specific pattern
// (more characters other than '*') first ("*.weixin.qq.com" before
// "*.qq.com", an exact name before the wildcard of its domain); then the
// order of addition.
bool JoinsBefore(const KeyValueRule* a, const KeyValueRule* b) {
  const int64_t rank_a = KeyValueRuleStore::Rank(a->priority), rank_b = KeyValueRuleStore::Rank(b->priority);
  if (rank_a != rank_b) return rank_a < rank_b;
  if (a->literal_length != b->literal_length) return a->literal_length > b->literal_length;
  return a->seq < b->seq;
}

// What a pattern asks of a value, for the index: the whole value, its end
// (a '*' and then the rest), its start (the text and then a '*', as a
// learnt page "http://host/*"), or anything else (the glob is matched).
enum class Shape { kExact, kSuffix, kPrefix, kOther };

Shape ShapeOf(const StoreString& pattern_lower) {
  // A NUL ends the pattern for GlobMatch: such patterns are matched by it.
  if (pattern_lower.find('\0') != StoreString::npos) return Shape::kOther;
  const size_t stars = std::count(pattern_lower.begin(), pattern_lower.end(), '*');
  if (stars == 0) return Shape::kExact;
  if (stars == 1 && pattern_lower[0] == '*') return Shape::kSuffix;
  if (stars == 1 && pattern_lower.back() == '*') return Shape::kPrefix;
  return Shape::kOther;
}

// Hashing and comparing by text, so that a value is looked up as a view
// into its lowered copy, without a string per lookup.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
using RulesByText = std::unordered_map<StoreString, StoreVector<KeyValueRule*>, TextHash, TextEqual,
                                       StoreAllocator<std::pair<const StoreString, StoreVector<KeyValueRule*>>>>;

// The rules of one key and pattern (one per callback), first added first.
struct SameSpec {
  KeyValueRule* first = nullptr;
  KeyValueRule* last = nullptr;
};
using RulesBySpec =
    std::unordered_map<StoreString, SameSpec, TextHash, TextEqual, StoreAllocator<std::pair<const StoreString, SameSpec>>>;

// A rule by its identity, key, pattern and callback, for AddRule and
// RemoveRule: one look-up however many callbacks share a pattern (a learnt
// page has one per client).
struct Identity {
  std::string_view key_lower;
  std::string_view pattern_lower;
  const InspectorCallback* callback;
};
Identity IdentityOf(const KeyValueRule* r) { return {r->key_lower, r->pattern_lower, &r->callback}; }
struct IdentityHash {
  using is_transparent = void;
  size_t operator()(const Identity& i) const noexcept {
    const std::hash<std::string_view> text;
    uint64_t h = text(i.key_lower) * 0x9E3779B97F4A7C15ull ^ text(i.pattern_lower);
    h ^= reinterpret_cast<uintptr_t>(i.callback->object()) * 0xBF58476D1CE4E5B9ull;
    h ^= reinterpret_cast<uintptr_t>(i.callback->code()) + static_cast<uint32_t>(i.callback->adjust());
    return static_cast<size_t>(h ^ (h >> 29));
  }
  size_t operator()(const KeyValueRule* r) const noexcept { return (*this)(IdentityOf(r)); }
};
struct IdentityEqual {
  using is_transparent = void;
  static bool Same(const Identity& a, const Identity& b) {
    return a.key_lower == b.key_lower && a.pattern_lower == b.pattern_lower && *a.callback == *b.callback;
  }
  bool operator()(const Identity& a, const KeyValueRule* b) const { return Same(a, IdentityOf(b)); }
  bool operator()(const KeyValueRule* a, const Identity& b) const { return Same(IdentityOf(a), b); }
  bool operator()(const KeyValueRule* a, const KeyValueRule* b) const { return Same(IdentityOf(a), IdentityOf(b)); }
};
using RulesByIdentity = std::unordered_set<KeyValueRule*, IdentityHash, IdentityEqual, StoreAllocator<KeyValueRule*>>;

// Up to this many value starts of a key are compared with a value one by
// one; more are looked up at each of their lengths.
constexpr size_t kPrefixesCompared = 32;

// The rules of one key: exact values; value ends that begin with a dot
// ("*.example.com"), looked up at each dot of a value; other value ends
// and value starts (by their text and, to look up only the lengths there
// are, by length); and the rest.
struct KeyRules {
  RulesByText exact;
  RulesByText domain_suffix;
  RulesByText suffix;
  StoreMap<size_t, size_t> suffix_lengths;  // length -> rules of that length
  RulesByText prefix;
  StoreMap<size_t, size_t> prefix_lengths;  // length -> rules of that length
  StoreVector<KeyValueRule*> other;
  size_t count = 0;
};

// The text of a value end or start that the index keeps, and its lengths.
struct Affix {
  RulesByText& texts;
  StoreMap<size_t, size_t>& lengths;
};

// The identity of a rule for AddRule and RemoveRule: key and pattern.
StoreString SpecOf(const StoreString& key_lower, const StoreString& pattern_lower) {
  StoreString spec;
  spec.reserve(key_lower.size() + 1 + pattern_lower.size());
  spec.append(key_lower).push_back('\0');
  spec.append(pattern_lower);
  return spec;
}

// The lists of a pattern's shape are in no order (set-up sorts what it
// matched): a rule is appended, and taken out by moving the last rule into
// its place.
void Append(StoreVector<KeyValueRule*>& v, KeyValueRule* r) {
  r->shape_slot = v.size();
  v.push_back(r);
}
void Erase(StoreVector<KeyValueRule*>& v, KeyValueRule* r) {
  if (r->shape_slot >= v.size() || v[r->shape_slot] != r) return;
  KeyValueRule* moved = v.back();
  v[r->shape_slot] = moved;
  moved->shape_slot = r->shape_slot;
  v.pop_back();
}

}  // namespace

bool GlobMatch(const char* pattern, const char* value, uint64_t length) {
  if (!pattern || (!value && length)) return false;
  const uint64_t plen = std::strlen(pattern);
  uint64_t p = 0, v = 0, mark = 0;
  bool star = false;
  uint64_t star_at = 0;
  while (v < length) {
    if (p < plen && pattern[p] == '*') {
      star = true;
      star_at = p++;
      mark = v;
    } else if (p < plen && Lower(pattern[p]) == Lower(value[v])) {
      ++p;
      ++v;
    } else if (star) {
      p = star_at + 1;
      v = ++mark;
    } else {
      return false;
    }
  }
  while (p < plen && pattern[p] == '*') ++p;
  return p == plen;
}

// Rules are indexed by key and, per key, by the shape of their pattern:
// a value is looked up among the exact patterns and the value ends and
// starts of the lengths there are, and only the other patterns are matched
// one by one.  Set-up orders the rules matched by JoinsBefore, which ends
// in the order of addition, as a walk over every rule would.
struct KeyValueRuleStore::Impl : RuleTable<KeyValueRule> {
  std::unordered_map<StoreString, KeyRules, TextHash, TextEqual, StoreAllocator<std::pair<const StoreString, KeyRules>>>
      by_key;
  RulesBySpec by_spec;  // key NUL pattern, both lowered -> rules
  RulesByIdentity by_identity;
  uint64_t next_seq = 0;
  // Uses of single-use rules this store posted whose own copy of the event
  // has not come back yet, by key NUL pattern NUL tag: the copy is skipped,
  // the rule having ended here already (it would end a sibling of the same
  // key and pattern).
  std::unordered_map<StoreString, uint32_t, TextHash, TextEqual, StoreAllocator<std::pair<const StoreString, uint32_t>>>
      own_uses;

  static StoreString UseKey(const StoreString& key_lower, const StoreString& pattern_lower, uint32_t tag) {
    StoreString k = key_lower;
    k.push_back('\0');
    k.append(pattern_lower);
    k.push_back('\0');
    k.append(reinterpret_cast<const char*>(&tag), sizeof tag);
    return k;
  }
  void NoteOwnUse(const KeyValueRule& r) { ++own_uses[UseKey(r.key_lower, r.pattern_lower, r.sync_event)]; }
  // Whether the event is the copy of a use posted here (and forgets it).
  bool IsOwnUse(const StoreString& key_lower, const StoreString& pattern_lower, uint32_t tag) {
    if (own_uses.empty()) return false;
    auto it = own_uses.find(UseKey(key_lower, pattern_lower, tag));
    if (it == own_uses.end()) return false;
    if (--it->second == 0) own_uses.erase(it);
    return true;
  }

  KeyValueRule* Find(const StoreString& key_lower, const StoreString& pattern_lower, const InspectorCallback& cb) const {
    auto r = by_identity.find(Identity{key_lower, pattern_lower, &cb});
    return r == by_identity.end() ? nullptr : *r;
  }
  // The armed rule of this spec added with the tag `sync_event` (the first
  // added of several).
  template <typename Armed>
  KeyValueRule* FindTagged(const StoreString& key_lower, const StoreString& pattern_lower, uint32_t sync_event,
                           Armed armed) const {
    auto s = by_spec.find(SpecOf(key_lower, pattern_lower));
    if (s == by_spec.end()) return nullptr;
    for (KeyValueRule* r = s->second.first; r; r = r->spec_next)
      if (r->sync_event == sync_event && armed(r)) return r;
    return nullptr;
  }

  // Throws when memory runs out; nothing is indexed then.
  void Index(KeyValueRule* r) {
    by_identity.insert(r);
    try {
      SameSpec& same = by_spec[SpecOf(r->key_lower, r->pattern_lower)];
      r->spec_prev = same.last;
      (same.last ? same.last->spec_next : same.first) = r;
      same.last = r;
    } catch (...) {
      by_identity.erase(r);
      throw;
    }
    try {
      IndexByShape(r);
    } catch (...) {
      UnindexSpec(r);
      throw;
    }
  }

  void IndexByShape(KeyValueRule* r) {
    KeyRules& k = by_key[r->key_lower];
    switch (ShapeOf(r->pattern_lower)) {
      case Shape::kExact:
        Append(k.exact[r->pattern_lower], r);
        break;
      case Shape::kSuffix: {
        const StoreString end = r->pattern_lower.substr(1);
        if (end[0] == '.') {
          Append(k.domain_suffix[end], r);
          break;
        }
        AddAffix({k.suffix, k.suffix_lengths}, end, r);
        break;
      }
      case Shape::kPrefix:
        AddAffix({k.prefix, k.prefix_lengths}, r->pattern_lower.substr(0, r->pattern_lower.size() - 1), r);
        break;
      case Shape::kOther:
        Append(k.other, r);
        break;
    }
    ++k.count;
  }

  static void AddAffix(Affix affix, const StoreString& text, KeyValueRule* r) {
    StoreVector<KeyValueRule*>& v = affix.texts[text];
    Append(v, r);
    try {
      ++affix.lengths[text.size()];
    } catch (...) {
      v.pop_back();
      if (v.empty()) affix.texts.erase(text);
      throw;
    }
  }
  static void EraseAffix(Affix affix, const StoreString& text, KeyValueRule* r) {
    EraseFrom(affix.texts, text, r);
    auto n = affix.lengths.find(text.size());
    if (n != affix.lengths.end() && --n->second == 0) affix.lengths.erase(n);
  }

  void UnindexSpec(KeyValueRule* r) {
    by_identity.erase(r);
    auto s = by_spec.find(SpecOf(r->key_lower, r->pattern_lower));
    if (s == by_spec.end()) return;
    SameSpec& same = s->second;
    (r->spec_prev ? r->spec_prev->spec_next : same.first) = r->spec_next;
    (r->spec_next ? r->spec_next->spec_prev : same.last) = r->spec_prev;
    r->spec_prev = r->spec_next = nullptr;
    if (!same.first) by_spec.erase(s);
  }

  static void EraseFrom(RulesByText& index, const StoreString& text, KeyValueRule* r) {
    auto e = index.find(text);
    if (e == index.end()) return;
    Erase(e->second, r);
    if (e->second.empty()) index.erase(e);
  }

  void Dropped(KeyValueRule* r) override {
    try {
      UnindexSpec(r);
    } catch (...) {
    }
    auto k = by_key.find(r->key_lower);
    if (k == by_key.end()) return;
    KeyRules& rules_of_key = k->second;
    switch (ShapeOf(r->pattern_lower)) {
      case Shape::kExact:
        EraseFrom(rules_of_key.exact, r->pattern_lower, r);
        break;
      case Shape::kSuffix: {
        const StoreString end = r->pattern_lower.substr(1);
        if (end[0] == '.') {
          EraseFrom(rules_of_key.domain_suffix, end, r);
          break;
        }
        EraseAffix({rules_of_key.suffix, rules_of_key.suffix_lengths}, end, r);
        break;
      }
      case Shape::kPrefix:
        EraseAffix({rules_of_key.prefix, rules_of_key.prefix_lengths},
                   r->pattern_lower.substr(0, r->pattern_lower.size() - 1), r);
        break;
      case Shape::kOther:
        Erase(rules_of_key.other, r);
        break;
    }
    if (--rules_of_key.count == 0) by_key.erase(k);
  }

  static void Take(const RulesByText& index, std::string_view text, std::vector<KeyValueRule*>& matched) {
    auto e = index.find(text);
    if (e != index.end()) matched.insert(matched.end(), e->second.begin(), e->second.end());
  }

  // The rules of `key_lower` that match the value, in no particular order:
  // a handful of lookups whatever the number of rules.  Throws when memory
  // runs out.
  void Match(std::string_view key_lower, const char* value, uint64_t length,
             std::vector<KeyValueRule*>& matched) const {
    auto k = by_key.find(key_lower);
    if (k == by_key.end()) return;
    const KeyRules& rules_of_key = k->second;
    const LoweredView value_lower(value, length);
    const std::string_view v = value_lower.view();
    if (!rules_of_key.exact.empty()) Take(rules_of_key.exact, v, matched);
    if (!rules_of_key.domain_suffix.empty()) {
      // "*.d" matches every value that ends in ".d".
      for (size_t dot = v.find('.'); dot != std::string_view::npos; dot = v.find('.', dot + 1))
        Take(rules_of_key.domain_suffix, v.substr(dot), matched);
    }
    for (const auto& [size, count] : rules_of_key.suffix_lengths) {
      if (size > v.size()) break;
      Take(rules_of_key.suffix, v.substr(v.size() - size), matched);
    }
    if (rules_of_key.prefix.size() <= kPrefixesCompared) {
      // A few value starts (the User-Agent patterns of a plug-in) are
      // compared at once: cheaper than hashing the value at each length.
      for (const auto& [text, rules] : rules_of_key.prefix)
        if (v.size() >= text.size() && v.compare(0, text.size(), text) == 0)
          matched.insert(matched.end(), rules.begin(), rules.end());
    } else {
      for (const auto& [size, count] : rules_of_key.prefix_lengths) {
        if (size > v.size()) break;
        Take(rules_of_key.prefix, v.substr(0, size), matched);
      }
    }
    for (KeyValueRule* r : rules_of_key.other)
      if (GlobMatch(r->pattern_lower.c_str(), value, length)) matched.push_back(r);
  }
};

KeyValueRuleStore::KeyValueRuleStore(SyncEventId sync_event)
    : impl_(new (std::nothrow) Impl()), sync_event_(sync_event) {}

KeyValueRuleStore::~KeyValueRuleStore() { delete impl_; }

uint64_t KeyValueRuleStore::RuleCount() const { return impl_ ? impl_->Count() : 0; }

uint64_t KeyValueRuleStore::Purge() { return impl_ ? impl_->Purge(sweep_clock_sec()) : 0; }

uint64_t KeyValueRuleStore::DeadlineOf(const char* key, const char* pattern, const InspectorCallback& callback) const {
  if (!impl_ || !key || !pattern) return 0;
  try {
    KeyValueRule* r = impl_->Find(Lowered(key, std::strlen(key)), Lowered(pattern, std::strlen(pattern)), callback);
    return r ? impl_->expiry.DeadlineOf(r) : 0;
  } catch (...) {
    return 0;
  }
}

bool KeyValueRuleStore::AddRule(const lyx::string& key, const lyx::string& pattern, InspectorCallback callback,
                                Priority priority, SyncEventId sync_event, uint32_t expiry, ExpiryType type) {
  if (!impl_ || callback.empty() || key.size() == 0 || pattern.size() == 0) return false;
  Purge();
  MemTagGuard category = MemCategory(kMemRuleStore);
  KeyValueRule* rule = nullptr;
  bool fresh = false;
  try {
    StoreString key_lower = Lowered(key.c_str(), key.size());
    StoreString pattern_lower = Lowered(pattern.c_str(), pattern.size());
    rule = impl_->Find(key_lower, pattern_lower, callback);
    if (!rule) {
      fresh = true;
      rule = new KeyValueRule();
      rule->key.assign(key.c_str(), key.size());
      rule->pattern.assign(pattern.c_str(), pattern.size());
      rule->key_lower = std::move(key_lower);
      rule->pattern_lower = std::move(pattern_lower);
      rule->literal_length = rule->pattern_lower.size() -
                             std::count(rule->pattern_lower.begin(), rule->pattern_lower.end(), '*');
      rule->callback = callback;
      rule->seq = impl_->next_seq++;
      impl_->Index(rule);
      try {
        impl_->Keep(rule);
      } catch (...) {
        impl_->Dropped(rule);
        throw;
      }
    }
  } catch (...) {
    if (fresh) delete rule;
    return false;
  }
  return impl_->Settle(rule, false, static_cast<uint32_t>(sync_event), expiry, type, priority);
}

bool KeyValueRuleStore::RemoveRule(const lyx::string& key, const lyx::string& pattern,
                                   const InspectorCallback& callback) {
  if (!impl_) return false;
  try {
    KeyValueRule* rule =
        impl_->Find(Lowered(key.c_str(), key.size()), Lowered(pattern.c_str(), pattern.size()), callback);
    if (!rule) return false;
    impl_->Drop(rule);
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

// The bytes of a wholly buffered window, into `out`.
// The bytes of a window of a flow buffer: on the stack when they are few
// (a header's name, most values), else on the heap.  Throws when memory
// runs out.
class WindowBytes {
 public:
  explicit WindowBytes(const FlowString& window) {
    if (!window.Buffered()) return;
    char* at = inline_;
    if (window.length > sizeof(inline_)) {
      heap_.resize(window.length);
      at = &heap_[0];
    }
    if (window.length != 0 && !window.Copy(at, 0, window.length)) return;
    data_ = at;
    length_ = window.length;
  }
  WindowBytes(const WindowBytes&) = delete;
  WindowBytes& operator=(const WindowBytes&) = delete;
  // Null when the window is not wholly buffered.
  const char* data() const { return data_; }
  uint64_t size() const { return length_; }

 private:
  char inline_[256];
  std::string heap_;
  const char* data_ = nullptr;
  uint64_t length_ = 0;
};

}  // namespace

void KeyValueRuleStore::SetupRule(const char* key, const FlowString& value, InspectorChain& chain) {
  if (!key) return;
  try {
    const WindowBytes v(value);
    if (v.data()) Setup(key, std::strlen(key), v.data(), v.size(), chain);
  } catch (...) {
  }
}

void KeyValueRuleStore::SetupRule(FlowBuffer& buffer, uint64_t name_start, uint64_t name_end, uint64_t value_start,
                                  uint64_t value_end, InspectorChain& chain) {
  if (name_end < name_start || value_end < value_start) return;
  try {
    const WindowBytes k(FlowString(&buffer, name_start, name_end - name_start));
    if (!k.data()) return;
    const WindowBytes v(FlowString(&buffer, value_start, value_end - value_start));
    if (!v.data()) return;
    Setup(k.data(), k.size(), v.data(), v.size(), chain);
  } catch (...) {
  }
}

void KeyValueRuleStore::SetupRule(const char* key, const char* value, uint64_t length, InspectorChain& chain) {
  if (key) Setup(key, std::strlen(key), value, length, chain);
}

namespace {

bool IsWeak(int32_t priority) { return priority >= kPriorityWeak && priority < kPriorityDefault; }

// A matched rule as it joins the chain: its rule's callback, or for an
// armed single-use rule the entry that uses the rule when it takes the data.
struct MatchedEntry {
  InspectorCallback callback;
  int32_t priority = 0;
  size_t literal_length = 0;
};

// A weak rule whose value also matched a broader rule of the same field
// (one with fewer literal characters) or a site and delivery table rule
// names a part of what that rule names: a service's own hosts on a
// delivery network's domain, a sub-service's hosts under its company's
// domain.  It runs as a normal rule, and so ahead of that one.  `matched`
// is in joining order.
void LinkNarrowWeak(const std::vector<MatchedEntry*>& matched, InspectorChain& chain) {
  size_t broadest = 0;
  bool strong = false;
  for (const MatchedEntry* r : matched) {
    if (r->priority < kPriorityDefault) continue;
    const size_t literal = r->priority >= kPrioritySites ? 0 : r->literal_length;
    if (!strong || literal < broadest) broadest = literal;
    strong = true;
  }
  if (!strong) return;
  for (const MatchedEntry* r : matched)
    if (IsWeak(r->priority) && r->literal_length > broadest)
      chain.InsertByPriority(PrioritizedCallback(r->callback, kPriorityDefault), &KeyValueRuleStore::Rank);
}

// Posts the use of a replicated learnt rule to the other threads' stores.
bool PostUse(SyncEventId store_event, const KeyValueRule& r) {
  try {
    std::string event(4, '\0');
    std::memcpy(&event[0], &r.sync_event, 4);
    event.append(r.key).push_back('\0');
    event.append(r.pattern).push_back('\0');
    return PostRuleStoreEvent(store_event, event.data(), static_cast<uint32_t>(event.size()));
  } catch (...) {
    return false;
  }
}

}  // namespace

int64_t KeyValueRuleStore::Rank(int32_t priority) {
  // The weak band (from the weak priority up to the default) goes behind
  // every other rule; the others keep their ascending order.
  if (IsWeak(priority)) return (int64_t{1} << 32) + priority;
  return priority;
}

namespace {

// Finds a store's rule by key, pattern and callback (the store's index is
// the store's own).
using RuleFinder = KeyValueRule* (*)(RuleTable<KeyValueRule>* table, const StoreString& key_lower,
                                     const StoreString& pattern_lower, const InspectorCallback& callback);
template <typename Impl>
KeyValueRule* FindRuleIn(RuleTable<KeyValueRule>* table, const StoreString& key_lower,
                         const StoreString& pattern_lower, const InspectorCallback& callback) {
  return static_cast<Impl*>(table)->Find(key_lower, pattern_lower, callback);
}
using UseNoter = void (*)(RuleTable<KeyValueRule>* table, const KeyValueRule& rule);
template <typename Impl>
void NoteOwnUseIn(RuleTable<KeyValueRule>* table, const KeyValueRule& rule) {
  try {
    static_cast<Impl*>(table)->NoteOwnUse(rule);
  } catch (...) {
  }
}

// The chain entry of an armed single-use rule: it calls the rule's callback
// and, when that takes the data (answers anything but kNoMatch), uses the
// rule.  Several single-use rules may match one value (two transfers through
// one relay host): only the one whose callback took the data ends.
class SingleUseEntry : public Inspector {
 public:
  SingleUseEntry(KeyValueRuleStore* store, RuleTable<KeyValueRule>* table, RuleFinder find, UseNoter note,
                 const KeyValueRule& rule)
      : store_(store),
        table_(table),
        find_(find),
        note_(note),
        inner_(rule.callback),
        key_lower_(rule.key_lower),
        pattern_lower_(rule.pattern_lower) {}

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    const uint32_t result = inner_(parent, packet, tuple, conn);
    if (result != kNoMatch) Use();
    return result;
  }

 private:
  void Use() {
    const uint32_t outer_tag = MemTag::GetTag();
    MemTagGuard category = MemCategory(kMemRuleStore);
    KeyValueRule* rule = find_(table_, key_lower_, pattern_lower_, inner_);
    if (!rule || rule->type == 0 || !table_->expiry.IsScheduled(rule)) return;  // gone, or used already
    if (rule->sync_event != 0) {
      bool posted = false;
      {
        MemTagGuard outer(MemTagGuard::kWholeTag, outer_tag);
        posted = PostUse(store_->sync_event(), *rule);
      }
      if (posted) note_(table_, *rule);
    }
    table_->Use(rule);
  }

  lyx::intrusive_ptr<KeyValueRuleStore> store_;  // keeps the table alive
  RuleTable<KeyValueRule>* table_;
  RuleFinder find_;
  UseNoter note_;
  InspectorCallback inner_;
  StoreString key_lower_;
  StoreString pattern_lower_;
};

}  // namespace

void KeyValueRuleStore::Setup(const char* key, uint64_t key_length, const char* value, uint64_t length,
                              InspectorChain& chain) {
  if (!impl_ || (!value && length)) return;
  Purge();
  std::vector<KeyValueRule*> matched;
  try {
    const LoweredView key_lower(key, key_length);
    impl_->Match(key_lower.view(), value, length, matched);
  } catch (...) {
    return;
  }
  // Most header values match nothing: the chain is left as it is.
  if (matched.empty()) return;
  std::sort(matched.begin(), matched.end(), JoinsBefore);
  // Learnt rules used by this match: renewals (type 1) and ends of the
  // single-use rules whose entry could not be made (type 2) happen here;
  // an armed single-use rule ends when its callback takes the data.
  // `matched` keeps, in place, the rules used now.
  std::vector<MatchedEntry> entries;
  std::vector<MatchedEntry*> joining;
  try {
    entries.reserve(matched.size());
    size_t used_now = 0;
    for (KeyValueRule* r : matched) {
      MatchedEntry e{r->callback, r->priority, r->literal_length};
      bool deferred = false;
      if (r->type == kExpirySingleUse && impl_->expiry.IsScheduled(r)) {
        lyx::intrusive_ptr<SingleUseEntry> claim(
            new (kLocalPool) SingleUseEntry(this, impl_, &FindRuleIn<Impl>, &NoteOwnUseIn<Impl>, *r));
        if (claim) {
          e.callback = InspectorCallback(claim.get());
          deferred = true;
        }
      }
      if (!deferred) matched[used_now++] = r;  // at or before r's own place
      entries.push_back(e);
    }
    matched.resize(used_now);
    for (MatchedEntry& e : entries) joining.push_back(&e);
  } catch (...) {
    return;
  }
  LinkNarrowWeak(joining, chain);
  LinkMatched(joining, chain, &KeyValueRuleStore::Rank);
  // Renewals are the store's memory, the posted events are not.
  const uint32_t outer_tag = MemTag::GetTag();
  MemTagGuard category = MemCategory(kMemRuleStore);
  impl_->UseAll(matched, [this, outer_tag](const KeyValueRule& r) {
    MemTagGuard outer(MemTagGuard::kWholeTag, outer_tag);
    PostUse(sync_event_, r);
  });
}

void KeyValueRuleStore::FilterChainByPriority(int32_t low, int32_t high, InspectorChain& chain) {
  bool any_in_band = false;
  for (const PrioritizedCallback& e : chain)
    if (e.priority >= low && e.priority <= high) {
      any_in_band = true;
      break;
    }
  if (!any_in_band) return;
  for (auto it = chain.begin(); it != chain.end();) {
    if (it->priority < low || it->priority > high) {
      it = chain.erase(it);
    } else {
      ++it;
    }
  }
}

void KeyValueRuleStore::OnSyncEvent(const void* payload, uint32_t size) {
  if (!impl_ || !payload || size < 4) return;
  const char* text = static_cast<const char*>(payload) + 4;
  const uint64_t rest = size - 4;
  const void* key_end = std::memchr(text, 0, rest);
  if (!key_end) return;
  const uint64_t key_len = static_cast<const char*>(key_end) - text;
  const char* pattern = text + key_len + 1;
  const void* pattern_end = std::memchr(pattern, 0, rest - key_len - 1);
  if (!pattern_end) return;
  uint32_t value;
  std::memcpy(&value, payload, 4);
  MemTagGuard category = MemCategory(kMemRuleStore);
  KeyValueRule* rule = nullptr;
  try {
    const StoreString key_lower = Lowered(text, key_len);
    const StoreString pattern_lower = Lowered(pattern, static_cast<const char*>(pattern_end) - pattern);
    if (impl_->IsOwnUse(key_lower, pattern_lower, value)) return;
    rule = impl_->FindTagged(key_lower, pattern_lower, value,
                             [this](const KeyValueRule* r) { return impl_->expiry.IsScheduled(r); });
  } catch (...) {
    return;
  }
  impl_->OnEvent(rule);
}

void KeyValueRuleStore::HandleSyncEvent(void* store, const void* payload, uint32_t size) {
  if (store) static_cast<KeyValueRuleStore*>(store)->OnSyncEvent(payload, size);
}

}  // namespace zorv

// Maps texts to 32-bit identifiers, one node per character.  Children are
// kept sorted by their folded character and found by binary search; the
// identifiers of a text sit in the value list of its last node, whose
// sentinel also carries the node's character.  Only whole texts match.
#pragma once

#include <cstdint>
#include <type_traits>

#include "zorv/lyx/list.h"
#include "zorv/lyx/pool.h"
#include "zorv/lyx/vector.h"
#include "zorv/murb_c.h"
#include "zorv/runtime.h"

namespace zorv {

// Characters compared by their upper-case forms.
struct char_traits_nocase {
  static int fold(unsigned char c) { return murb_toupper(c); }
  static bool eq(unsigned char a, unsigned char b) { return fold(a) == fold(b); }
  static bool lt(unsigned char a, unsigned char b) { return fold(a) < fold(b); }
};

// Characters compared as unsigned bytes.
struct char_traits_exact {
  static int fold(unsigned char c) { return c; }
  static bool eq(unsigned char a, unsigned char b) { return a == b; }
  static bool lt(unsigned char a, unsigned char b) { return a < b; }
};

template <typename V, typename Traits, int Multi = 1>
class trie {
  static_assert(std::is_integral_v<V> && sizeof(V) <= 4, "identifiers are 32-bit integers");

 public:
  // Called once per identifier found: (text, its length, 0, the length
  // matched, the caller's context, the identifier).
  using callback = void (*)(const char* text, uint64_t length, uint64_t start, uint64_t matched, void* context,
                            V id);

  class node : public PoolAllocated {
   public:
    explicit node(unsigned char c) { values_.set_sentinel_value(c); }
    // Destroys the whole subtree without recursion.
    ~node() {
      node* cur = this;
      for (;;) {
        if (!cur->children_.empty()) {
          node* child = cur->children_.back();
          cur->children_.pop_back();
          child->up_ = cur;
          cur = child;
          continue;
        }
        if (cur == this) break;
        node* up = cur->up_;
        delete cur;  // childless by now
        cur = up;
      }
      values_.clear();
    }
    node(const node&) = delete;
    node& operator=(const node&) = delete;

    unsigned char character() const { return static_cast<unsigned char>(values_.sentinel_value()); }
    const lyx::vector<node*>& children() const { return children_; }
    const lyx::list<V>& values() const { return values_; }

   private:
    friend class trie;
    lyx::vector<node*> children_;
    lyx::list<V> values_;
    node* up_ = nullptr;  // parent, set only while a subtree is destroyed
  };

  trie() = default;
  trie(const trie&) = delete;
  trie& operator=(const trie&) = delete;

  const node& root() const { return root_; }
  bool empty() const { return root_.children_.empty(); }

  // Adds id to the text's identifiers (duplicates allowed).  False for an
  // empty text, and false with ThrowError(kErrorNoMemory) when memory runs out; the
  // trie is then as it was.
  bool insert(const char* text, V id) {
    if (!text || !*text) return false;
    node* cur = &root_;
    node* fresh = nullptr;  // first node this call created
    node* fresh_parent = nullptr;
    for (const char* p = text; *p; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      node* next = child(cur, c);
      if (!next) {
        next = new (kLocalPool) node(c);
        if (!next || !add_child(cur, next)) {
          delete next;
          return undo_insert(fresh_parent, fresh);
        }
        if (!fresh) {
          fresh = next;
          fresh_parent = cur;
        }
      }
      cur = next;
    }
    if (!cur->values_.push_back(id)) return undo_insert(fresh_parent, fresh);
    return true;
  }

  // Takes the first id of the text's identifiers out; false when the text
  // does not hold it.  Nodes left with neither children nor identifiers are
  // freed; identifiers of other texts (shorter ones on the path, others of
  // this text) are never touched.
  bool remove(const char* text, V id) {
    if (!text || !*text) return false;
    node* cur = &root_;
    node* keep = &root_;  // deepest node on the path that must stay
    node* cut = nullptr;  // its child on the path
    for (const char* p = text; *p; ++p) {
      node* next = child(cur, static_cast<unsigned char>(*p));
      if (!next) return false;
      if (cur == &root_ || !cur->values_.empty() || cur->children_.size() > 1) {
        keep = cur;
        cut = next;
      }
      cur = next;
    }
    typename lyx::list<V>::iterator it = cur->values_.find(id);
    if (it == cur->values_.end()) return false;
    cur->values_.erase(it);
    if (cur->children_.empty() && cur->values_.empty()) {
      keep->children_.erase(slot_of(keep, cut));
      delete cut;
    }
    return true;
  }

  // Calls cb for every identifier of exactly this text, in insertion order;
  // how many there were.  A null callback only counts.
  uint64_t lookup(const char* text, uint64_t length, callback cb, void* context) const {
    if (!text || length == 0) return 0;
    const node* cur = &root_;
    for (uint64_t i = 0; i < length; ++i) {
      cur = child(cur, static_cast<unsigned char>(text[i]));
      if (!cur) return 0;
    }
    uint64_t count = 0;
    for (V id : cur->values_) {
      if (cb) cb(text, length, 0, length, context, id);
      ++count;
    }
    return count;
  }
  uint64_t lookup(const char* text, callback cb, void* context) const {
    return lookup(text, text ? murb_strlen(text) : 0, cb, context);
  }

  // The child for character c, or null: the first child whose folded
  // character is not below c's, when it is equal.
  static node* child(const node* n, unsigned char c) {
    uint64_t count = n->children_.size();
    if (count == 0) return nullptr;
    int want = Traits::fold(c);
    uint64_t lo = 0, hi = count - 1;
    while (lo < hi) {
      uint64_t mid = (lo + hi) / 2;
      if (Traits::fold(n->children_[mid]->character()) < want) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    node* found = n->children_[lo];
    return Traits::fold(found->character()) == want ? found : nullptr;
  }

 private:
  static bool add_child(node* parent, node* c) {
    uint64_t lo = 0, hi = parent->children_.size();
    while (lo < hi) {
      uint64_t mid = (lo + hi) / 2;
      if (Traits::lt(parent->children_[mid]->character(), c->character())) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return parent->children_.insert(parent->children_.begin() + lo, c) != nullptr;
  }

  static node* const* slot_of(const node* parent, const node* c) {
    for (node* const& p : parent->children_)
      if (p == c) return &p;
    return parent->children_.end();
  }

  // Drops the nodes a failed insertion created.
  static bool undo_insert(node* parent, node* fresh) {
    ThrowError(kErrorNoMemory);
    if (fresh) {
      parent->children_.erase(slot_of(parent, fresh));
      delete fresh;
    }
    return false;
  }

  node root_{' '};
};

using nocase_trie = trie<int, char_traits_nocase, 1>;
using exact_trie = trie<int, char_traits_exact, 1>;

}  // namespace zorv

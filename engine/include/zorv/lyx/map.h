// The ordered map of the framework: a height-balanced (AVL) search tree
// with parent links and a count of its nodes, so size() costs the same for
// a full table as for an empty one.  Insertion rebalances; erasure unlinks
// without rebalancing (later insertions through the same paths refresh the
// heights).  Every node is one block of the thread-local heap and keeps its
// address for its whole life.  Walks are iterative, so a tree made deep by
// erasures cannot exhaust the stack.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "zorv/lyx/alloc.h"
#include "zorv/lyx/pair.h"
#include "zorv/lyx/vector.h"

namespace zorv {
namespace lyx {

// Key order: operator< of the key (signed or unsigned integers by value,
// strings by byte order).
template <typename T>
struct less {
  bool operator()(const T& a, const T& b) const { return a < b; }
};

template <typename K, typename V>
struct map_node {
  map_node* left;
  map_node* right;
  map_node* parent;
  int32_t height;  // 0 for a leaf; a missing child counts as -1
  pair<K, V> value;
};

template <typename K, typename V, typename Less = less<K>, typename Alloc = local_container_alloc<pair<K, V>>>
class map {
 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = pair<K, V>;
  using node = map_node<K, V>;

 private:
  using node_alloc = detail::rebind_alloc_t<Alloc, node>;

 public:
  // In-order walk; the null node is the end at both sides.
  class iterator {
   public:
    iterator() = default;
    iterator(node* n) : n_(n) {}
    value_type& operator*() const { return n_->value; }
    value_type* operator->() const { return &n_->value; }
    iterator& operator++() {
      n_ = map::next(n_);
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      n_ = map::next(n_);
      return old;
    }
    iterator& operator--() {
      n_ = map::prev(n_);
      return *this;
    }
    iterator operator--(int) {
      iterator old = *this;
      n_ = map::prev(n_);
      return old;
    }
    bool operator==(const iterator& o) const { return n_ == o.n_; }
    explicit operator bool() const { return n_ != nullptr; }
    node* get() const { return n_; }

   private:
    node* n_ = nullptr;
  };

  map() = default;
  // Inserts copies in key order; on a refused node the copy holds the
  // entries copied so far.
  map(const map& o) { copy_from(o); }
  map(map&& o) noexcept : root_(o.root_), count_(o.count_) {
    o.root_ = nullptr;
    o.count_ = 0;
  }
  ~map() { clear(); }
  map& operator=(const map& o) {
    if (this != &o) {
      clear();
      copy_from(o);
    }
    return *this;
  }
  map& operator=(map&& o) noexcept {
    if (this != &o) {
      clear();
      std::swap(root_, o.root_);
      std::swap(count_, o.count_);
    }
    return *this;
  }

  node* root() const { return root_; }
  bool empty() const { return root_ == nullptr; }
  // The number of nodes, kept by insert and erase.
  uint64_t size() const { return count_; }

  iterator begin() const { return iterator(first(root_)); }
  iterator end() const { return iterator(); }

  node* find(const K& key) const { return find_node(key, root_); }
  static node* find_node(const K& key, node* subtree) {
    Less less;
    while (subtree) {
      if (less(key, subtree->value.first)) {
        subtree = subtree->left;
      } else if (less(subtree->value.first, key)) {
        subtree = subtree->right;
      } else {
        return subtree;
      }
    }
    return nullptr;
  }

  // The first node whose key is not less than key, or null.
  node* lower_bound(const K& key) const {
    Less less;
    node* candidate = nullptr;
    for (node* n = root_; n;) {
      if (less(n->value.first, key)) {
        n = n->right;
      } else {
        candidate = n;
        n = n->left;
      }
    }
    return candidate;
  }

  static node* first(node* n) {
    if (!n) return nullptr;
    while (n->left) n = n->left;
    return n;
  }
  static node* last(node* n) {
    if (!n) return nullptr;
    while (n->right) n = n->right;
    return n;
  }
  node* first() const { return first(root_); }
  node* last() const { return last(root_); }

  // In-order successor / predecessor, null past either end.
  static node* next(node* n) {
    if (!n) return nullptr;
    if (n->right) return first(n->right);
    while (n->parent && n->parent->right == n) n = n->parent;
    return n->parent;
  }
  static node* prev(node* n) {
    if (!n) return nullptr;
    if (n->left) return last(n->left);
    while (n->parent && n->parent->left == n) n = n->parent;
    return n->parent;
  }

  // The new node; null when the key is present or the node cannot be
  // allocated.  The heights on the search path are refreshed (and the path
  // rebalanced) in every case.
  node* insert(const value_type& value) {
    Less less;
    node* parent = nullptr;
    node** slot = &root_;
    node* result = nullptr;
    while (*slot) {
      parent = *slot;
      if (less(value.first, parent->value.first)) {
        slot = &parent->left;
      } else if (less(parent->value.first, value.first)) {
        slot = &parent->right;
      } else {
        break;  // present: nothing is inserted
      }
    }
    if (!*slot) {
      result = create_node(value);
      if (result) {
        result->parent = parent;
        *slot = result;
        ++count_;
      }
    }
    // Back up the search path, the deepest node first.
    for (node* n = parent; n;) {
      node* up = n->parent;
      update_height(n);
      int32_t balance = balance_factor(n);
      if (balance > 1) {
        rebalance_left(slot_of(n));
      } else if (balance < -1) {
        rebalance_right(slot_of(n));
      }
      n = up;
    }
    return result;
  }
  node* insert(const K& key, const V& v) { return insert(value_type(key, v)); }

  // Unlinks and destroys the node; a null node does nothing.  Nothing is
  // rebalanced.
  void erase(node* x) {
    if (!x) return;
    node*& slot = slot_of(x);
    node* replacement;
    if (!x->left) {
      replacement = x->right;
    } else if (!x->right) {
      replacement = x->left;
    } else {
      node* s = first(x->right);
      if (s != x->right) {
        s->parent->left = s->right;
        if (s->right) s->right->parent = s->parent;
        s->right = x->right;
        x->right->parent = s;
      }
      s->left = x->left;
      x->left->parent = s;
      s->height = x->height;
      replacement = s;
    }
    if (replacement) replacement->parent = x->parent;
    slot = replacement;
    destroy_node(x);
    --count_;
  }
  void erase(iterator it) { erase(it.get()); }

  void clear() {
    while (root_) erase(root_);
  }

  // A node with null links and height 0 holding a copy of value; null when
  // the heap refuses.
  static node* create_node(const value_type& value) {
    node* n = node_alloc::allocate(1);
    if (!n) return nullptr;
    n->left = n->right = n->parent = nullptr;
    n->height = 0;
    ::new (static_cast<void*>(&n->value)) value_type(value);
    return n;
  }
  static void destroy_node(node* n) {
    n->value.~value_type();
    node_alloc::deallocate(n, 1);
  }

  static int32_t height(const node* n) { return n ? n->height : -1; }
  static int32_t balance_factor(const node* n) { return n ? height(n->left) - height(n->right) : 0; }
  static void update_height(node* n) {
    int32_t l = height(n->left), r = height(n->right);
    n->height = (l > r ? l : r) + 1;
  }

  // Single rotations at the node held in `slot`; parents are fixed, heights
  // are left alone.  A null node or missing child leaves the slot as it is.
  static void rotate_right(node*& slot) {
    node* n = slot;
    if (!n || !n->left) return;
    node* l = n->left;
    n->left = l->right;
    if (l->right) l->right->parent = n;
    l->right = n;
    l->parent = n->parent;
    n->parent = l;
    slot = l;
  }
  static void rotate_left(node*& slot) {
    node* n = slot;
    if (!n || !n->right) return;
    node* r = n->right;
    n->right = r->left;
    if (r->left) r->left->parent = n;
    r->left = n;
    r->parent = n->parent;
    n->parent = r;
    slot = r;
  }

 private:
  node*& slot_of(node* n) {
    if (!n->parent) return root_;
    return n->parent->left == n ? n->parent->left : n->parent->right;
  }

  // The left subtree of the slot's node is two taller than its right one.
  // Heights are recomputed from the children after the rotations, the
  // lowered nodes first, so stale heights left by erasures heal here.
  static void rebalance_left(node*& slot) {
    node* n = slot;
    node* l = n->left;
    if (height(l->left) < height(l->right)) {
      node* lr = l->right;
      rotate_left(n->left);
      rotate_right(slot);
      update_height(l);
      update_height(n);
      update_height(lr);
    } else {
      rotate_right(slot);
      update_height(n);
      update_height(l);
    }
  }
  static void rebalance_right(node*& slot) {
    node* n = slot;
    node* r = n->right;
    if (height(r->right) < height(r->left)) {
      node* rl = r->left;
      rotate_right(n->right);
      rotate_left(slot);
      update_height(r);
      update_height(n);
      update_height(rl);
    } else {
      rotate_left(slot);
      update_height(n);
      update_height(r);
    }
  }

  void copy_from(const map& o) {
    for (node* p = o.first(); p; p = next(p))
      if (!insert(p->value)) return;
  }

  node* root_ = nullptr;
  uint64_t count_ = 0;
};

}  // namespace lyx
}  // namespace zorv

// The circular doubly linked list of the framework.  The list object is its
// own sentinel; every node is one block of the thread-local heap.  Lists of
// small integers carry one more 32-bit value in the sentinel (the current
// protocol of a connection's protocol stack, the character of a trie node).
// Never raises an error: a node that cannot be allocated is reported by the
// result (false, or end).
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "zorv/lyx/alloc.h"
#include "zorv/lyx/vector.h"

namespace zorv {
namespace lyx {

struct list_node_base {
  list_node_base* next;
  list_node_base* prev;
};

template <typename T>
struct list_node : list_node_base {
  T value;
};

namespace detail {
struct no_sentinel_value {};
template <typename T>
inline constexpr bool has_sentinel_value = std::is_integral_v<T> && sizeof(T) <= 4;
template <typename T>
using sentinel_value_t = std::conditional_t<has_sentinel_value<T>, int32_t, no_sentinel_value>;
}  // namespace detail

// A node pointer; the sentinel is the end.
template <typename V>
class list_iterator {
  using T = std::remove_const_t<V>;

 public:
  list_iterator() = default;
  explicit list_iterator(list_node_base* n) : n_(n) {}
  explicit list_iterator(const list_node_base* n) : n_(const_cast<list_node_base*>(n)) {}
  template <typename W, typename = std::enable_if_t<std::is_same_v<const W, V> && !std::is_same_v<W, V>>>
  list_iterator(const list_iterator<W>& o) : n_(o.node()) {}

  V& operator*() const { return static_cast<list_node<T>*>(n_)->value; }
  V* operator->() const { return &**this; }
  list_iterator& operator++() {
    n_ = n_->next;
    return *this;
  }
  list_iterator operator++(int) {
    list_iterator old = *this;
    n_ = n_->next;
    return old;
  }
  list_iterator& operator--() {
    n_ = n_->prev;
    return *this;
  }
  list_iterator operator--(int) {
    list_iterator old = *this;
    n_ = n_->prev;
    return old;
  }
  bool operator==(const list_iterator& o) const { return n_ == o.n_; }
  explicit operator bool() const { return n_ != nullptr; }
  list_node_base* node() const { return n_; }

 private:
  list_node_base* n_ = nullptr;
};

template <typename T, typename Alloc = local_container_alloc<T>>
class list {
  using node_alloc = detail::rebind_alloc_t<Alloc, list_node<T>>;

 public:
  using value_type = T;
  using node_type = list_node<T>;
  using iterator = list_iterator<T>;
  using const_iterator = list_iterator<const T>;

  list() noexcept { head_.next = head_.prev = &head_; }
  // On a refused node the copy holds the values copied so far.
  list(const list& o) : list() {
    sentinel_ = o.sentinel_;
    assign(o);
  }
  // Takes the other's nodes without allocating; the other becomes empty.
  list(list&& o) noexcept : list() { take(o); }
  ~list() { clear(); }

  list& operator=(const list& o) {
    if (this != &o) {
      sentinel_ = o.sentinel_;
      assign(o);
    }
    return *this;
  }
  list& operator=(list&& o) noexcept {
    if (this != &o) {
      clear();
      take(o);
    }
    return *this;
  }

  bool empty() const { return head_.next == &head_; }
  // Walks the list: a list holds no count, since a node spliced in from
  // another list cannot tell it.  An owner that bounds a list keeps the
  // count beside it (KeyValueHeader::Count, the mail plug-ins' pending
  // commands).
  uint64_t size() const {
    uint64_t n = 0;
    for (const list_node_base* p = head_.next; p != &head_; p = p->next) ++n;
    return n;
  }

  iterator begin() { return iterator(head_.next); }
  iterator end() { return iterator(&head_); }
  const_iterator begin() const { return const_iterator(head_.next); }
  const_iterator end() const { return const_iterator(&head_); }
  // The last node, or end when the list is empty.
  iterator back() { return iterator(head_.prev); }
  const_iterator back() const { return const_iterator(head_.prev); }

  // A node linked to itself holding a copy of v; null when the heap refuses.
  static node_type* create_node(const T& v) {
    node_type* n = node_alloc::allocate(1);
    if (!n) return nullptr;
    n->next = n->prev = n;
    ::new (static_cast<void*>(&n->value)) T(v);
    return n;
  }
  // Destroys the value of an unlinked node and frees it.
  static void destroy_node(list_node_base* n) {
    node_type* node = static_cast<node_type*>(n);
    node->value.~T();
    node_alloc::deallocate(node, 1);
  }

  bool push_back(const T& v) { return insert(end(), v) != end(); }
  bool push_front(const T& v) { return insert(begin(), v) != end(); }

  // The new node before pos, or end when it cannot be allocated.
  iterator insert(iterator pos, const T& v) {
    node_type* n = create_node(v);
    if (!n) return end();
    link_before(pos, n);
    return iterator(n);
  }

  // Splices an unlinked node in before pos.
  static void link_before(iterator pos, list_node_base* n) {
    list_node_base* at = pos.node();
    n->next = at;
    n->prev = at->prev;
    at->prev->next = n;
    at->prev = n;
  }

  // Takes a node out of its chain without freeing it; its successor.  The
  // sentinel is never unlinked.
  iterator unlink(iterator it) {
    list_node_base* n = it.node();
    if (!n || n == &head_) return end();
    list_node_base* next = n->next;
    n->prev->next = next;
    next->prev = n->prev;
    n->next = n->prev = n;
    return iterator(next);
  }

  // Unlinks, destroys and frees a node; its successor.
  iterator erase(iterator it) {
    list_node_base* n = it.node();
    if (!n || n == &head_) return end();
    iterator next = unlink(it);
    destroy_node(n);
    return next;
  }

  // Erases the last node; the new last node, or end.
  iterator pop_back() {
    if (!empty()) erase(back());
    return back();
  }

  // Erases from the back up to and including pos (everything when pos is
  // not in the list); the new last node, or end.
  iterator erase_from(iterator pos) {
    while (!empty()) {
      iterator last = back();
      erase(last);
      if (last == pos) break;
    }
    return back();
  }

  void clear() {
    while (!empty()) erase(begin());
  }

  // Replaces the values with copies of the other's, in order; false when a
  // node could not be allocated (the values copied so far stay).
  bool assign(const list& o) {
    if (this == &o) return true;
    clear();
    for (const T& v : o)
      if (!push_back(v)) return false;
    return true;
  }

  // Moves node n before pos, within this list or from another one; n.
  iterator splice(iterator pos, iterator n) {
    if (n == pos || !n || !pos || n.node() == &head_) return n;
    list_node_base* node = n.node();
    node->prev->next = node->next;
    node->next->prev = node->prev;
    link_before(pos, node);
    return n;
  }

  // The first node holding a value equal to v, or end.
  template <typename U>
  iterator find(const U& v) {
    for (iterator it = begin(); it != end(); ++it)
      if (*it == v) return it;
    return end();
  }
  template <typename U>
  const_iterator find(const U& v) const {
    return const_cast<list*>(this)->find(v);
  }

  // The 32-bit value the sentinel carries (lists of small integers only).
  int32_t sentinel_value() const
    requires detail::has_sentinel_value<T>
  {
    return sentinel_;
  }
  void set_sentinel_value(int32_t v)
    requires detail::has_sentinel_value<T>
  {
    sentinel_ = v;
  }
  // When the sentinel's value is `id`, it becomes the value of the last
  // node (unchanged for an empty list); whether it matched.
  bool reset_current(int32_t id)
    requires detail::has_sentinel_value<T>
  {
    if (sentinel_ != id) return false;
    if (!empty()) sentinel_ = static_cast<int32_t>(*back());
    return true;
  }

 private:
  void take(list& o) noexcept {
    sentinel_ = o.sentinel_;
    if (o.empty()) return;
    head_.next = o.head_.next;
    head_.prev = o.head_.prev;
    head_.next->prev = &head_;
    head_.prev->next = &head_;
    o.head_.next = o.head_.prev = &o.head_;
  }

  list_node_base head_;
  [[no_unique_address]] detail::sentinel_value_t<T> sentinel_{};
};

}  // namespace lyx
}  // namespace zorv

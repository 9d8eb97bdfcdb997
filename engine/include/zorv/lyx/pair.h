// The two-member value that maps, hash maps and lists store.
#pragma once

#include <type_traits>
#include <utility>

namespace zorv {
namespace lyx {

template <typename A, typename B>
struct pair {
  using first_type = A;
  using second_type = B;

  A first{};
  B second{};

  pair() = default;
  pair(const A& a, const B& b) : first(a), second(b) {}
  template <typename U, typename W>
  pair(U&& a, W&& b) : first(std::forward<U>(a)), second(std::forward<W>(b)) {}
  pair(const pair&) = default;
  pair(pair&&) = default;
  pair& operator=(const pair&) = default;
  pair& operator=(pair&&) = default;

  bool operator==(const pair& o) const { return first == o.first && second == o.second; }
};

template <typename A, typename B>
pair<std::decay_t<A>, std::decay_t<B>> make_pair(A&& a, B&& b) {
  return pair<std::decay_t<A>, std::decay_t<B>>(std::forward<A>(a), std::forward<B>(b));
}

}  // namespace lyx
}  // namespace zorv

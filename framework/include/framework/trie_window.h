// Looking a window of a flow buffer up in a trie: in place when the window
// lies in one segment, through a temporary copy otherwise.
#pragma once

#include <cstdint>

#include "zorv/flow_string.h"
#include "zorv/lyx/string.h"
#include "framework/trie.h"

namespace zorv {

template <typename V, typename Traits, int Multi>
uint64_t LookupWindow(const trie<V, Traits, Multi>& names, const FlowString& window,
                      typename trie<V, Traits, Multi>::callback cb, void* context) {
  if (window.length == 0) return 0;
  const uint8_t* p = nullptr;
  uint64_t n = 0;
  if (window.GetSpan(0, &p, &n) && n >= window.length) {
    return names.lookup(reinterpret_cast<const char*>(p), window.length, cb, context);
  }
  // Bytes that are not all buffered give the empty text, which finds nothing.
  lyx::string copy = window.ToString();
  if (copy.size() != window.length) return 0;
  return names.lookup(copy.c_str(), window.length, cb, context);
}

}  // namespace zorv

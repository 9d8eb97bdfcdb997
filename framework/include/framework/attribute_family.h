// A family's trie read for the members a consumer did not name: while a
// subscription takes the whole family ("all", a prefix), the engine keeps
// AttributeMgr::kEveryMember in it with the family's id.
#pragma once

#include <cstdint>

#include "zorv/attribute.h"
#include "zorv/flow_buffer.h"

namespace zorv {

// The family's id while a subscription takes it whole, else 0.
template <typename Trie>
int32_t EveryMemberId(const Trie& names) {
  const typename Trie::node* at = &names.root();
  for (const char* c = AttributeMgr::kEveryMember; *c && at; ++c) at = Trie::child(at, static_cast<unsigned char>(*c));
  return at && !at->values().empty() ? *at->values().begin() : 0;
}

// A member's name for DispatchMember: a constant name, or text copied out
// of a flow buffer (a name longer than the copy stays empty).
struct MemberName {
  char copy[64];
  const char* text = nullptr;
  uint64_t length = 0;
  void Set(const char* name, uint64_t n) {
    text = name;
    length = n;
  }
  void CopyFrom(const FlowBuffer& b, uint64_t from, uint64_t to) {
    if (to <= from || to - from > sizeof copy || !b.Copy(copy, from, to - from)) return;
    Set(copy, to - from);
  }
};

}  // namespace zorv

// A family's trie read for the members a consumer did not name: while a
// subscription takes the whole family ("all", a prefix), the engine keeps
// AttributeMgr::kEveryMember in it with the family's id.
#pragma once

#include <cstdint>

#include "zorv/attribute.h"

namespace zorv {

// The family's id while a subscription takes it whole, else 0.
template <typename Trie>
int32_t EveryMemberId(const Trie& names) {
  const typename Trie::node* at = &names.root();
  for (const char* c = AttributeMgr::kEveryMember; *c && at; ++c) at = Trie::child(at, static_cast<unsigned char>(*c));
  return at && !at->values().empty() ? *at->values().begin() : 0;
}

}  // namespace zorv

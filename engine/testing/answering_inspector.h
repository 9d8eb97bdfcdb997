// Test inspectors: one that answers a fixed result word and remembers what
// it saw, shared by the tests of callbacks, chains and hand-offs.
#pragma once

#include <cstdint>
#include <vector>

#include "zorv/inspector.h"
#include "zorv/runtime.h"

namespace zorv::testing {

struct Answering : Inspector {
  explicit Answering(uint32_t answer, std::vector<int>* order = nullptr, int name = 0)
      : answer(answer), order(order), name(name) {}
  uint32_t Inspect(ParentDpi* p, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override {
    ++calls;
    parent_seen = p;
    tag_seen = MemTag::GetTag();
    if (order) order->push_back(name);
    return answer;
  }
  void OnEvent(lyx::intrusive_ptr<Conn>&, int) override { ++events; }

  uint32_t answer;
  std::vector<int>* order;
  int name;
  int calls = 0;
  int events = 0;
  ParentDpi* parent_seen = nullptr;
  uint32_t tag_seen = 0;
};

}  // namespace zorv::testing

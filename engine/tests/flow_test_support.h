// Shared pieces of the flow-buffer tests: heap balance per test, a delivery
// recorder, and buffers built from text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_support.h"
#include "engine_fixture.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {

// Every test must give back every heap byte it took.
using FlowHeapTest = HeapBalanced;

// Records every delivered piece as {offset, bytes}; a hook may act on the
// buffer from inside the delivery.
struct Deliveries {
  struct Piece {
    uint64_t offset;
    std::string bytes;
    bool operator==(const Piece& o) const { return offset == o.offset && bytes == o.bytes; }
  };
  std::vector<Piece> pieces;
  FlowBuffer* buffer = nullptr;
  void (*hook)(Deliveries&, uint64_t offset) = nullptr;

  FlowDelivery Callback() {
    FlowDelivery d;
    d.object = this;
    d.code = [](void* object, uint64_t offset, const uint8_t* data, uint64_t length, void*) {
      auto* self = static_cast<Deliveries*>(object);
      self->pieces.push_back({offset, std::string(reinterpret_cast<const char*>(data), length)});
      if (self->hook) self->hook(*self, offset);
    };
    return d;
  }
};

inline bool AddText(FlowBuffer& b, const std::string& text, uint64_t offset, const FlowDelivery& d) {
  return b.Add(reinterpret_cast<const uint8_t*>(text.data()), text.size(), offset, d);
}

// A stand-alone buffer holding the pieces one after the other, each its
// own segment.
inline void AppendAll(FlowBuffer& b, const std::vector<std::string>& pieces) {
  for (const std::string& p : pieces) ASSERT_TRUE(b.Append(p.data(), p.size()));
}

}  // namespace zorv::testing

// One bit per port number: which ports a port map holds.  The transports
// ask for the name of both ports of every new connection, and most ports
// are in no table; a clear bit answers that without walking a tree.
#pragma once

#include <cstdint>

namespace zorv {

class PortBits {
 public:
  bool Has(uint16_t port) const { return (words_[port >> 6] >> (port & 63)) & 1; }
  void Set(uint16_t port) { words_[port >> 6] |= uint64_t{1} << (port & 63); }
  void Clear() {
    for (uint64_t& w : words_) w = 0;
  }
  // Exactly the keys of `map` (any map whose elements have `first`).
  template <typename Map>
  void Mirror(const Map& map) {
    Clear();
    for (const auto& element : map) Set(element.first);
  }

 private:
  uint64_t words_[65536 / 64] = {};
};

}  // namespace zorv

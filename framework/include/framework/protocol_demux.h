// The table a link or network layer passes packets upwards with: a number
// (ethertype, IP protocol, IPv6 next header) to the callback of the layer
// above.  The owner publishes it as interface 4 of its module; the layers
// above insert their numbers when they bind and take them out when their
// thread exits.  Per worker thread, unlocked.
//
//   eth  (kModuleEth, kIfaceDemux)  ProtocolDemux<uint16_t>  ethertype
//   ip   (kModuleIp, kIfaceDemux)  ProtocolDemux<uint8_t>   IPv4 protocol number
//   ipv6 (kModuleIpv6, kIfaceDemux)  ProtocolDemux<uint8_t>   IPv6 next-header number
#pragma once

#include <cstdint>

#include "zorv/inspector_callback.h"
#include "zorv/lyx/map.h"

namespace zorv {

template <typename Key>
class ProtocolDemux {
 public:
  using key_type = Key;
  using Map = lyx::map<Key, InspectorCallback>;

  ProtocolDemux() = default;
  ProtocolDemux(const ProtocolDemux&) = delete;
  ProtocolDemux& operator=(const ProtocolDemux&) = delete;
  // Every entry left releases its inspector.
  ~ProtocolDemux() = default;

  // Adds the number with a copy of the callback (a reference to its
  // inspector).  A number already present keeps its first entry: the result
  // is false and the callback passed in is not kept.  False too when no
  // node can be had.
  bool Insert(Key number, InspectorCallback callback) {
    return map_.insert(number, callback) != nullptr;
  }

  // The callback of the number, null when there is none.  The owner calls
  // it with no parent.
  const InspectorCallback* Find(Key number) const {
    typename Map::node* n = map_.find(number);
    return n ? &n->value.second : nullptr;
  }

  // Removes the number whoever inserted it; false when it was absent.
  bool Erase(Key number) {
    typename Map::node* n = map_.find(number);
    if (!n) return false;
    map_.erase(n);
    return true;
  }

  // Removes the number only when its entry calls into `owner`, so that a
  // layer leaving a thread never takes out the entry of another layer that
  // claimed the same number first.  False when absent or held by another.
  bool Erase(Key number, const Inspector* owner) {
    typename Map::node* n = map_.find(number);
    if (!n || !owner || n->value.second.object() != owner) return false;
    map_.erase(n);
    return true;
  }

  // The inspector whose callback the number has, null when absent.
  Inspector* Owner(Key number) const {
    const InspectorCallback* cb = Find(number);
    return cb ? cb->object() : nullptr;
  }

  void Clear() { map_.clear(); }
  bool empty() const { return map_.empty(); }
  uint64_t size() const { return map_.size(); }
  const Map& entries() const { return map_; }

 private:
  Map map_;
};

// The demultiplexer eth publishes as (kModuleEth, kIfaceDemux).
using EthertypeDemux = ProtocolDemux<uint16_t>;
// The demultiplexers ip and ipv6 publish as (kModuleIp, kIfaceDemux) and (kModuleIpv6, kIfaceDemux).
using IpProtocolDemux = ProtocolDemux<uint8_t>;

}  // namespace zorv

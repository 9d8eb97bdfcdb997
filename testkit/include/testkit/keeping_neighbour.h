// A neighbour in a connection's chain that keeps every byte it sees
// (FlowBuffer::Sync) and waits for more, as a parser waiting for a whole
// message does: the read position then stays at the first kept byte, and a
// test shows that a recogniser still reads the newest packet on its own.
#pragma once

#include "framework/rule_helpers.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/inspector.h"
#include "zorv/ip_port_rule_store.h"

namespace zorv::testing {

struct KeepingNeighbour : Inspector {
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    if (conn) conn->DirectionBuffer().Sync();
    return kMoreData;
  }
};

// The neighbour on every port of `proto` in `store`, ahead of the rules of
// the default priority; it leaves with the returned object's scope.
class KeepingNeighbourRule {
 public:
  KeepingNeighbourRule(IpPortRuleStore* store, uint8_t proto) : store_(store), proto_(proto) {
    AddPortRule(store_, proto_, neighbour_.get(), 0, kPriorityWeak);
  }
  ~KeepingNeighbourRule() { RemovePortRule(store_, proto_, neighbour_.get(), 0); }

 private:
  IpPortRuleStore* store_;
  uint8_t proto_;
  lyx::intrusive_ptr<KeepingNeighbour> neighbour_{new (kLocalPool) KeepingNeighbour};
};

}  // namespace zorv::testing

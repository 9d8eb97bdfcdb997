// Base of the plug-ins that keep a chain of child callbacks per connection:
// the first packet a connection shows creates its chain (when Accept
// admits it), later packets walk it until a child decides.
#pragma once

#include <cstdint>

#include "zorv/inspector_chain.h"
#include "zorv/lyx/map.h"

namespace zorv {

class SlowInspector : public Inspector {
 public:
  // Memory sub-tag of every SlowInspector's allocations.
  static constexpr uint32_t kMemSubTag = 10;

  ~SlowInspector() override { ForgetConnections(); }

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // Forgets the connection's chain, whatever the event.
  void OnEvent(lyx::intrusive_ptr<Conn>& conn, int event) override;
  // Whether a connection seen for the first time gets a chain.
  virtual bool Accept(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) = 0;
  // Appends the plug-in's child callbacks to a new connection's chain.
  virtual void CreateInspectors(InspectorChain& chain) = 0;

  // Connections that have a chain now.
  uint64_t ConnectionCount() const { return chains_.size(); }
  // Drops every connection's chain: at a thread instance's teardown, whose
  // children may hold a reference to the instance.
  void ForgetConnections() {
    ++erasures_;
    chains_.clear();
  }

 private:
  using Chains = lyx::map<uint64_t, InspectorChain>;
  void Erase(Chains::node* entry) {
    ++erasures_;
    chains_.erase(entry);
  }

  Chains chains_;
  // Counts the erasures of entries: a child callback after which it is
  // unchanged ended no connection's chain, so the running entry stands
  // without a second search of the map.
  uint64_t erasures_ = 0;
};

}  // namespace zorv

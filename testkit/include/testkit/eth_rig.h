// The Ethernet rig: the thread's eth instance, a stand-in for a layer
// above, a connection's protocol list as names and frames between two
// fixed stations, for the tests of eth and of the plug-ins on top of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "eth_inspector.h"
#include "engine_fixture.h"
#include "stack_names.h"
#include "pktbuild/packet.h"
#include "zorv/broker.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {

// eth created, published and bound on the test thread for the test's life.
class EthThread {
 public:
  EthThread() {
    EXPECT_TRUE(EthInspector::InitPlugin());
    EXPECT_TRUE(PluginEntries<EthInspector>::CreateInstance());
    EXPECT_TRUE(PluginEntries<EthInspector>::RegisterInterfaces());
    EXPECT_TRUE(PluginEntries<EthInspector>::BindInstance());
  }
  ~EthThread() { PluginEntries<EthInspector>::DestroyInstance(); }
  EthThread(const EthThread&) = delete;
  EthThread& operator=(const EthThread&) = delete;

  EthInspector* eth() const { return ThreadInstance<EthInspector>(); }
  EthertypeDemux* demux() const { return InterfaceBroker::Get<EthertypeDemux>(kModuleEth, kIfaceDemux); }
};

// A layer above: answers `answer`, records what it was handed and, when
// told, pushes its protocol and moves the packet to a connection of its own.
struct UpperLayer : Inspector {
  explicit UpperLayer(uint32_t answer, int32_t id = 0) : answer(answer), id(id) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    ++calls;
    parent_seen = parent;
    offset_seen = packet.offset;
    conn_seen = conn.get();
    if (own_conn) conn = own_conn;
    if (id && conn) conn->app_stack.Push(id, true);
    return answer;
  }
  uint32_t answer;
  int32_t id;
  lyx::intrusive_ptr<Conn> own_conn;
  int calls = 0;
  ParentDpi* parent_seen = reinterpret_cast<ParentDpi*>(1);
  uint32_t offset_seen = 0;
  Conn* conn_seen = nullptr;
};

// "ETH IP TCP" for a list, lowest layer first; unknown ids as "?".
inline std::string Names(const AppStack& s) { return ProtocolNames(s); }

inline std::string CurrentName(const AppStack& s) {
  const char* name = GetProtocolName(s.Current());
  return name ? name : "?";
}

// An Ethernet frame between two fixed stations.
inline pktbuild::Bytes Frame(uint16_t type, const pktbuild::Bytes& payload = {},
                             const std::vector<uint16_t>& vlans = {}) {
  const pktbuild::MacAddress a{2, 0, 0, 0, 0, 1}, b{2, 0, 0, 0, 0, 2};
  return pktbuild::Ethernet(b, a, type, payload, vlans);
}

}  // namespace zorv::testing

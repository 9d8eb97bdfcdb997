// The fixed port rules of a recogniser: a constant table of {transport,
// port} rows added to the IP and port rule store at bind, in table order,
// and removed again at teardown from the store that is still published (the
// ip plug-in's thread instance may have ended first).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorv/broker.h"
#include "zorv/inspector.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/rule_helpers.h"

namespace zorv {

struct PortRuleRow {
  uint8_t transport;  // 6 TCP, 17 UDP
  uint16_t port;      // 0: any port
};

inline constexpr uint8_t kTransportTcp = 6;
inline constexpr uint8_t kTransportUdp = 17;

class PortRuleBinding {
 public:
  // Without the store nothing is added and nothing is logged.
  void Bind(Inspector* inspector, const PortRuleRow* rows, size_t count) {
    inspector_ = inspector;
    rows_ = rows;
    count_ = count;
    store_ = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
    if (!store_) return;
    for (size_t i = 0; i < count_; ++i) AddPortRule(store_, rows_[i].transport, inspector_, rows_[i].port);
  }
  template <size_t N>
  void Bind(Inspector* inspector, const PortRuleRow (&rows)[N]) {
    Bind(inspector, rows, N);
  }

  void Unbind() {
    if (store_) store_ = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
    if (store_)
      for (size_t i = 0; i < count_; ++i) RemovePortRule(store_, rows_[i].transport, inspector_, rows_[i].port);
    store_ = nullptr;
  }

 private:
  IpPortRuleStore* store_ = nullptr;
  Inspector* inspector_ = nullptr;
  const PortRuleRow* rows_ = nullptr;
  size_t count_ = 0;
};

}  // namespace zorv

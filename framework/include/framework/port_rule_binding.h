// The fixed port rules of an inspector: a constant table of {transport,
// port} rows (or one transport and a list of ports) added to the IP and port
// rule store of the ip plug-in at bind, in table order, and removed again at
// teardown from the store that is still published then (the ip plug-in's
// thread instance may have ended first).  Nothing is removed when nothing
// was added.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/inspector_callback.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/types.h"
#include "framework/rule_helpers.h"

namespace zorv {

struct PortRuleRow {
  uint8_t transport;  // kTransportTcp or kTransportUdp
  uint16_t port;      // 0: any port
};

class PortRuleBinding {
 public:
  // One rule per row; without the store nothing is added and nothing is
  // logged.  The callback is the inspector's own Inspect, or one of its
  // members: `InspectorCallback::Bind<&T::InspectTcp>(this)`.
  void Bind(const InspectorCallback& callback, const PortRuleRow* rows, size_t count) {
    Keep(callback);
    rows_ = rows;
    ports_ = nullptr;
    count_ = count;
    Add();
  }
  template <size_t N>
  void Bind(const InspectorCallback& callback, const PortRuleRow (&rows)[N]) {
    Bind(callback, rows, N);
  }
  template <size_t N>
  void Bind(Inspector* inspector, const PortRuleRow (&rows)[N]) {
    Bind(InspectorCallback(inspector), rows, N);
  }
  // One rule per port of the list, all of one transport.
  template <size_t N>
  void Bind(const InspectorCallback& callback, uint8_t transport, const uint16_t (&ports)[N]) {
    Keep(callback);
    rows_ = nullptr;
    ports_ = ports;
    transport_ = transport;
    count_ = N;
    Add();
  }
  template <size_t N>
  void Bind(Inspector* inspector, uint8_t transport, const uint16_t (&ports)[N]) {
    Bind(InspectorCallback(inspector), transport, ports);
  }

  void Unbind() {
    if (store_) store_ = PublishedIpPortRules();
    if (store_)
      for (size_t i = 0; i < count_; ++i) RemovePortRule(store_, Transport(i), Callback(), Port(i));
    store_ = nullptr;
  }

 private:
  // The callback is kept as its parts: a kept InspectorCallback would hold
  // a reference to the inspector that owns this binding.
  void Keep(const InspectorCallback& callback) {
    inspector_ = callback.object();
    code_ = callback.code();
    adjust_ = callback.adjust();
  }
  InspectorCallback Callback() const { return InspectorCallback(inspector_, code_, adjust_); }
  void Add() {
    store_ = PublishedIpPortRules();
    if (!store_) return;
    for (size_t i = 0; i < count_; ++i) AddPortRule(store_, Transport(i), Callback(), Port(i));
  }
  uint8_t Transport(size_t i) const { return rows_ ? rows_[i].transport : transport_; }
  uint16_t Port(size_t i) const { return rows_ ? rows_[i].port : ports_[i]; }

  IpPortRuleStore* store_ = nullptr;
  Inspector* inspector_ = nullptr;
  InspectorCode code_ = nullptr;
  int32_t adjust_ = 0;
  const PortRuleRow* rows_ = nullptr;
  const uint16_t* ports_ = nullptr;
  uint8_t transport_ = 0;
  size_t count_ = 0;
};

}  // namespace zorv

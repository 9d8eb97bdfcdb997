// Test support for what one worker teaches another: the plug-in T created,
// its interfaces published and bound on each of two worker threads against
// an IP and port rule store of that worker's own (and, when asked, a key and
// value store), torn down there again when the rig ends.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "testkit/port_rule_rig.h"
#include "test_workers.h"
#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "framework/plugin.h"
#include "framework/module_ids.h"

namespace zorv::testing {

template <typename T>
class WorkerRig {
 public:
  static constexpr unsigned kWorkers = 2;

  explicit WorkerRig(bool (*init_plugin)()) : WorkerRig(init_plugin, 0, 0) {}
  // With a key and value store of each worker's own published under
  // (module, iface) before the bind too (the HTTP header store, say);
  // module 0: none.
  WorkerRig(bool (*init_plugin)(), uint32_t kv_module, uint32_t kv_iface) : kv_module_(kv_module), kv_iface_(kv_iface) {
    static const bool initialised = init_plugin();
    if (!initialised) return;
    std::atomic<int> failures{0};
    pool_.RunOnAll([&](unsigned i) {
      stores_[i] = new (kLocalPool) IpPortRuleStore(SyncEventId::None);
      if (kv_module_ != 0) {
        kv_stores_[i] = new (kLocalPool) KeyValueRuleStore(SyncEventId::None);
        if (!InterfaceBroker::RegisterInterface(kv_module_, kv_iface_, kv_stores_[i].get())) ++failures;
      }
      if (!InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, stores_[i].get()) ||
          !PluginEntries<T>::CreateInstance() || !PluginEntries<T>::RegisterInterfaces() ||
          !PluginEntries<T>::BindInstance())
        ++failures;
    });
    ready_ = failures == 0;
  }
  ~WorkerRig() {
    pool_.RunOnAll([&](unsigned i) {
      PluginEntries<T>::DestroyInstance();
      InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, stores_[i].get());
      stores_[i].reset();
      if (kv_stores_[i]) {
        InterfaceBroker::UnregisterInterface(kv_module_, kv_iface_, kv_stores_[i].get());
        kv_stores_[i].reset();
      }
    });
    pool_.Stop();
  }
  WorkerRig(const WorkerRig&) = delete;
  WorkerRig& operator=(const WorkerRig&) = delete;

  // Whether the plug-in initialised and every worker bound its instance.
  bool ready() const { return ready_; }

  // Runs `job` on worker `worker` alone, the other worker idling meanwhile.
  template <typename Job>
  void RunOn(unsigned worker, const Job& job) {
    pool_.RunOnAll([&](unsigned i) {
      if (i == worker) job();
    });
  }
  // A few rounds on every worker, so that the events posted so far have
  // been delivered everywhere.
  void Settle() {
    for (int round = 0; round < 3; ++round) pool_.RunOnAll([](unsigned) {});
  }

 private:
  TestWorkers pool_{kWorkers};
  lyx::intrusive_ptr<IpPortRuleStore> stores_[kWorkers];
  uint32_t kv_module_ = 0;
  uint32_t kv_iface_ = 0;
  lyx::intrusive_ptr<KeyValueRuleStore> kv_stores_[kWorkers];
  bool ready_ = false;
};

}  // namespace zorv::testing

// Test support for what one worker teaches another: the plug-in T created,
// its interfaces published and bound on each of two worker threads against
// an IP and port rule store of that worker's own, torn down there again when
// the rig ends.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "testkit/port_rule_rig.h"
#include "test_workers.h"
#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/plugin.h"
#include "framework/module_ids.h"

namespace zorv::testing {

template <typename T>
class WorkerRig {
 public:
  static constexpr unsigned kWorkers = 2;

  explicit WorkerRig(bool (*init_plugin)()) {
    static const bool initialised = init_plugin();
    if (!initialised) return;
    std::atomic<int> failures{0};
    pool_.RunOnAll([&](unsigned i) {
      stores_[i] = new (kLocalPool) IpPortRuleStore(SyncEventId::None);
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
  bool ready_ = false;
};

}  // namespace zorv::testing

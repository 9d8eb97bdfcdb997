#include "test_workers.h"

#include <utility>

#include "plugin_host.h"
#include "worker_pool.h"

namespace zorv::testing {

struct TestWorkers::State {
  State(unsigned count, uint32_t instance) : pool(host, count, instance) {}
  PluginHost host;
  WorkerPool pool;
};

TestWorkers::TestWorkers(unsigned count, uint32_t instance) : state_(std::make_unique<State>(count, instance)) {}
TestWorkers::~TestWorkers() { Stop(); }

unsigned TestWorkers::size() const { return state_->pool.size(); }
void TestWorkers::RunOnAll(const std::function<void(unsigned)>& job) { state_->pool.RunOnAll(job); }
void TestWorkers::Submit(unsigned index, std::function<void()> job) { state_->pool.Submit(index, std::move(job)); }
void TestWorkers::Settle() {
  for (int round = 0; round < 3; ++round) state_->pool.RunOnAll([](unsigned) {});
}
void TestWorkers::Stop() { state_->pool.Stop(); }

}  // namespace zorv::testing

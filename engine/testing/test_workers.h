// Worker threads of the engine for tests: each joins event delivery as a
// worker of the real pool does, with no plug-in loaded, so a test creates
// and binds the instances it needs itself on every worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace zorv::testing {

class TestWorkers {
 public:
  // `count` workers of engine instance `instance`.
  explicit TestWorkers(unsigned count, uint32_t instance = 0);
  ~TestWorkers();
  TestWorkers(const TestWorkers&) = delete;
  TestWorkers& operator=(const TestWorkers&) = delete;

  unsigned size() const;
  // Queues `job` on worker `index` without waiting for it; a worker runs
  // its jobs in order.
  void Submit(unsigned index, std::function<void()> job);
  // Runs `job` on every worker with its index and waits until all have.
  void RunOnAll(const std::function<void(unsigned)>& job);
  // A few rounds on every worker, so that the events posted so far have
  // been delivered everywhere.
  void Settle();
  // Ends the workers (also done at destruction).
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zorv::testing

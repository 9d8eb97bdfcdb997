// Which worker a frame goes to: every frame of an address pair to one
// worker, and the workers' shares of the frames close to even.
#include "worker_assigner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace zorv {
namespace {

TEST(WorkerAssignerTest, APairsFramesAllGoToTheWorkerItsFirstFrameGot) {
  WorkerAssigner assigner(4);
  std::map<uint32_t, unsigned> first;
  for (uint32_t round = 0; round < 50; ++round) {
    for (uint32_t pair = 0; pair < 40; ++pair) {
      const uint32_t hash = pair * 0x9E3779B1u;
      const unsigned w = assigner.Assign(hash);
      ASSERT_LT(w, 4u);
      auto [it, fresh] = first.emplace(hash, w);
      EXPECT_EQ(it->second, w) << "pair " << pair << " moved in round " << round;
    }
  }
}

TEST(WorkerAssignerTest, ANewPairGoesToTheWorkerGivenTheFewestFrames) {
  WorkerAssigner assigner(3);
  EXPECT_EQ(assigner.Assign(1), 0u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(assigner.Assign(1), 0u);  // worker 0: 10 frames
  EXPECT_EQ(assigner.Assign(2), 1u);
  EXPECT_EQ(assigner.Assign(3), 2u);
  EXPECT_EQ(assigner.Assign(3), 2u);  // 10, 1, 2
  EXPECT_EQ(assigner.Assign(4), 1u);
  // Hashes that differ only above the slot bits share a slot, and so a worker.
  EXPECT_EQ(assigner.Assign(1 + WorkerAssigner::kSlots), 0u);
}

// With the workers' progress, a new pair goes to the worker with the
// fewest frames waiting, as of the last refresh, whatever it was given.
TEST(WorkerAssignerTest, WithProgressANewPairGoesToTheWorkerWithTheFewestFramesWaiting) {
  WorkerProgress progress(3);
  WorkerAssigner assigner(3, &progress);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(assigner.Assign(1), 0u);  // given 10, 0, 0
  EXPECT_EQ(assigner.Assign(2), 1u);
  EXPECT_EQ(assigner.Assign(2), 1u);                                // 10, 2, 0
  EXPECT_EQ(assigner.Assign(3), 2u);                                // 10, 2, 1
  progress.Done(0, 10);
  progress.Done(1, 1);
  EXPECT_EQ(assigner.Assign(4), 2u) << "progress is read at a refresh, not at each pair";
  assigner.Refresh();                                               // given 10, 2, 2; waiting 0, 1, 2
  EXPECT_EQ(assigner.Assign(5), 0u);
  EXPECT_EQ(assigner.Assign(5), 0u);                                // waiting 2, 1, 2
  EXPECT_EQ(assigner.Assign(6), 1u);                                // given 12, 3, 2; waiting 2, 2, 2
  EXPECT_EQ(assigner.Assign(7), 2u) << "equal waits go to the worker given the fewest";
  // An old pair stays where it is.
  progress.Done(2, 2);
  assigner.Refresh();
  EXPECT_EQ(assigner.Assign(1), 0u);
  EXPECT_EQ(assigner.Assign(8), 2u);
}

// Pairs of very different sizes, which come and go as in a capture: the
// busiest worker stays close to the mean.
TEST(WorkerAssignerTest, SharesOfSkewedPairsStayCloseToEven) {
  constexpr unsigned kWorkers = 8;
  std::vector<uint32_t> frames;  // the hash of each frame, in capture order
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  // A new pair now and then, and a frame of a random open pair at each step.
  std::vector<std::pair<uint32_t, uint32_t>> open;  // hash, frames left
  uint32_t pairs = 0;
  while (pairs < 5000 || !open.empty()) {
    if (pairs < 5000 && (open.empty() || next() % 8 == 0)) {
      const uint32_t size = next() % 100 == 0 ? 500 : 1 + next() % 60;  // a few heavy ones
      open.emplace_back(next() * 0x9E3779B1u + pairs++, size);
    }
    const size_t at = next() % open.size();
    frames.push_back(open[at].first);
    if (--open[at].second == 0) {
      open[at] = open.back();
      open.pop_back();
    }
  }

  WorkerAssigner assigner(kWorkers);
  std::vector<uint64_t> assigned(kWorkers);
  for (uint32_t hash : frames) ++assigned[assigner.Assign(hash)];
  const double mean = static_cast<double>(frames.size()) / kWorkers;
  const double busiest = static_cast<double>(*std::max_element(assigned.begin(), assigned.end()));
  // (The hash modulo eight gives this traffic's busiest 1.08 times the mean.)
  EXPECT_LT(busiest / mean, 1.10);
}

}  // namespace
}  // namespace zorv

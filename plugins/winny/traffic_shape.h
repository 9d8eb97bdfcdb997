// The traffic-shape test of a connection that may carry Winny: full-size
// segments among the first packets, bursts (segments of one direction up
// to a push or to the other direction's turn) that add up to whole
// segments, and after 16 packets payload sizes near the MSS that vary
// little.  Fixed storage: a connection is decided by its 16th packet.
#pragma once

#include <cstdint>

namespace zorv::winny {

class TrafficShape {
 public:
  static constexpr uint16_t kDefaultMss = 1460;
  static constexpr uint64_t kClassicSegment = 536;
  static constexpr uint32_t kMssTestPackets = 4;
  static constexpr uint32_t kDecisionPacket = 16;
  // At most four bursts open per packet (two per direction) before the
  // decision.
  static constexpr uint32_t kMaxBursts = 4 * kDecisionPacket;
  enum Verdict { kWinny, kNotWinny };

  // The segment sizes of the two directions; 0 reads as the default.
  void SetMss(uint16_t mss0, uint16_t mss1);
  uint16_t mss(uint32_t d) const { return mss_[d & 1]; }

  // One more packet of `payload` bytes: the packet count and the sums.
  void CountPacket(uint64_t payload);
  uint32_t packets() const { return packets_; }

  // The segment of `size` bytes (payload and TCP options) joins its
  // direction's burst; a push ends the burst after it.
  void AddSegment(uint32_t d, uint64_t size, bool push);
  // Among the first four packets: false from the fourth on unless two were
  // full-size and two travelled in direction 0.
  bool MssTest(uint32_t d, uint64_t size);
  // Both directions have a burst of two or more segments adding up to a
  // full size, or one direction has two such bursts.
  bool BurstTest() const;
  // At the 16th packet: the mean payload above 80 % of direction 0's MSS
  // and its variance below 14 % of that MSS squared.
  Verdict SizeStatistics();

 private:
  struct Burst {
    uint32_t total = 0;
    uint16_t segments = 0;
  };
  bool IsFullSize(uint64_t size) const;
  // Opens an empty burst in direction d and makes it current; null when
  // the direction holds the most bursts already.
  Burst* NewBurst(uint32_t d);
  Burst* Current(uint32_t d) { return current_[d] < 0 ? nullptr : &bursts_[d][current_[d]]; }

  uint16_t mss_[2] = {kDefaultMss, kDefaultMss};
  uint32_t full_size_ = 0;
  uint32_t direction0_ = 0;
  uint32_t packets_ = 0;
  uint64_t size_sum_ = 0;
  uint64_t square_sum_ = 0;
  Burst bursts_[2][kMaxBursts];
  uint32_t burst_count_[2] = {0, 0};
  int32_t current_[2] = {-1, -1};
};

}  // namespace zorv::winny

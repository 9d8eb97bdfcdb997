// The callback of a learnt RTSP media rule: names the media flow with RTP
// and the protocols that were found above RTSP on the RTSP connection.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"

namespace zorv {

class AppListPusher : public Inspector {
 public:
  // Ids beyond this many are not kept: a protocol list is a few entries.
  static constexpr uint32_t kMaxIds = 16;

  // Copies the first kMaxIds non-zero ids of the list.
  AppListPusher(const int32_t* ids, uint32_t count);

  // Pushes every id in order, each made current, whatever the top is;
  // kDone.
  InspectFn Inspect;

  // Whether the pusher pushes exactly this list.
  bool Pushes(const int32_t* ids, uint32_t count) const;

  uint32_t count() const { return count_; }
  const int32_t* ids() const { return ids_; }

 private:
  int32_t ids_[kMaxIds] = {};
  uint32_t count_ = 0;
};

}  // namespace zorv

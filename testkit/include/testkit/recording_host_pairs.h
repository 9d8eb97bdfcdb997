// Test support: an RTMP host-pair registry (kModuleRtmp, kIfaceHostPairs)
// that records every registration in order and accepts it.
#pragma once

#include <vector>

#include "framework/rtmp/host_pairs.h"

namespace zorv::testing {

struct RecordingHostPairs final : IRegisterHostPair {
  struct Pair {
    IpAddr client, server;
    int32_t id;
  };
  bool Register(const IpAddr& client, const IpAddr& server, int32_t id) override {
    pairs.push_back(Pair{client, server, id});
    return true;
  }
  std::vector<Pair> pairs;
};

}  // namespace zorv::testing

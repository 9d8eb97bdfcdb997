// A port table for the transport plug-ins' tests: names one port of one IP
// protocol and records every port it is asked for.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/port_map.h"

namespace zorv::testing {

struct FakePortMap : IPortMap {
  explicit FakePortMap(uint8_t proto) : named_proto(proto) {}
  int32_t Lookup(uint16_t& port, uint8_t& proto) override {
    asked.push_back(port);
    return proto == named_proto && port == named_port ? named_id : 0;
  }
  uint8_t named_proto;
  uint16_t named_port = 0;
  int32_t named_id = 0;
  std::vector<uint16_t> asked;
};

}  // namespace zorv::testing

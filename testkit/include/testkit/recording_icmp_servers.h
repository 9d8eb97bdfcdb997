// Test support: the icmp plug-in's echo-server registry
// (IRegisterIcmpEvent2) as a list of the servers registered with it and
// their protocol identifiers; its type and code rules are refused.
// PublishedIcmpServers publishes one on the test thread while it lives.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "framework/icmp_interfaces.h"
#include "zorv/broker.h"

namespace zorv::testing {

class RecordingIcmpServers final : public IRegisterIcmpEvent2 {
 public:
  bool AddAnyRule(InspectorCallback, Priority, SyncEventId, uint32_t, ExpiryType) override { return false; }
  bool AddRule(uint8_t, uint8_t, InspectorCallback, Priority, SyncEventId, uint32_t, ExpiryType) override {
    return false;
  }
  void RemoveAnyRule(InspectorCallback) override {}
  void RemoveRule(uint8_t, uint8_t, InspectorCallback) override {}
  bool RegisterServer(const IpAddr& address, const int32_t& protocol_id) override {
    servers.push_back({address, protocol_id});
    return true;
  }
  bool UnregisterServer(const IpAddr&) override { return false; }
  std::vector<std::pair<IpAddr, int32_t>> servers;
};

struct PublishedIcmpServers {
  PublishedIcmpServers() {
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(IRegisterIcmpEvent2::kModule, IRegisterIcmpEvent2::kInterface,
                                                   static_cast<IRegisterIcmpEvent2*>(&icmp)));
  }
  ~PublishedIcmpServers() {
    InterfaceBroker::UnregisterInterface(IRegisterIcmpEvent2::kModule, IRegisterIcmpEvent2::kInterface,
                                         static_cast<IRegisterIcmpEvent2*>(&icmp));
  }
  PublishedIcmpServers(const PublishedIcmpServers&) = delete;
  PublishedIcmpServers& operator=(const PublishedIcmpServers&) = delete;
  RecordingIcmpServers icmp;
};

}  // namespace zorv::testing

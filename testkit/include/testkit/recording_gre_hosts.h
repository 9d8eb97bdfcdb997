// Test support: the gre plug-in's host registry (IRegisterHost) as a list
// of the addresses registered with it, in order, with their callbacks.
// PublishedGreHosts publishes one on the test thread while it lives.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "framework/gre_interfaces.h"
#include "zorv/broker.h"

namespace zorv::testing {

class RecordingGreHosts final : public IRegisterHost {
 public:
  struct Host {
    IpAddr address;
    InspectorCallback callback;
  };
  bool Register(const IpAddr& address, InspectorCallback callback) override {
    hosts.push_back(Host{address, callback});
    return true;
  }
  bool Unregister(const IpAddr&, lyx::intrusive_ptr<Inspector>) override { return false; }
  std::vector<IpAddr> Addresses() const {
    std::vector<IpAddr> out;
    for (const Host& h : hosts) out.push_back(h.address);
    return out;
  }
  std::vector<Host> hosts;
};

struct PublishedGreHosts {
  PublishedGreHosts() {
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(IRegisterHost::kModule, IRegisterHost::kInterface,
                                                   static_cast<IRegisterHost*>(&gre)));
  }
  ~PublishedGreHosts() {
    InterfaceBroker::UnregisterInterface(IRegisterHost::kModule, IRegisterHost::kInterface,
                                         static_cast<IRegisterHost*>(&gre));
  }
  PublishedGreHosts(const PublishedGreHosts&) = delete;
  PublishedGreHosts& operator=(const PublishedGreHosts&) = delete;
  RecordingGreHosts gre;
};

}  // namespace zorv::testing

// Test support for plug-ins that report attributes of a TCP connection: a
// fixture with T bound on the test thread (PortRuleRig), the names a test
// subscribes (given up at its end), and every value dispatched meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/attribute_subscriptions.h"
#include "testkit/port_rule_rig.h"
#include "testkit/web_test_support.h"
#include "zorv/conn.h"

namespace zorv::testing {

// `Init` is the plug-in's initialisation entry, `kPort` its usual server
// port.
template <typename T, bool (*Init)(), uint16_t kPort>
class AttributeRigTest : public ::testing::Test {
 protected:
  T* own() const { return rig_.own(); }
  // Subscribes the names, then binds T again so that it looks them up.
  void Subscribe(std::initializer_list<const char*> names) {
    subscriptions_.Add(names);
    own()->ExitThread();
    own()->Initialize();
  }
  // A TCP flow from FlowTo's client to `port`, with metadata wanted unless
  // `metadata` is false.
  lyx::intrusive_ptr<Wire> Open(bool metadata = true, uint16_t port = kPort) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, port);
    if (metadata) w->flags |= ConnFlags::Metadata;
    return w;
  }
  std::vector<std::string> Values(const std::string& name) const { return ValuesOf(log_, name); }

  PortRuleRig<T> rig_{Init};
  AttributeLog log_;
  AttributeSubscriptions subscriptions_;
};

}  // namespace zorv::testing

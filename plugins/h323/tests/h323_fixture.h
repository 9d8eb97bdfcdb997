// The h323 plug-in on the test thread: bound against an IP and port store
// of the test's own, with event delivery, and a recorder of the channel
// events posted.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "h323_inspector.h"
#include "h323_wire.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "zorv/sync_events.h"

namespace zorv::testing {

class H323Test : public ::testing::Test {
 protected:
  H323Inspector* h323() const { return rig.own(); }

  // 10.0.0.1:40000 to 192.0.2.1:port.
  static lyx::intrusive_ptr<Wire> Flow(uint8_t proto, uint16_t port, bool follow = true,
                                       uint16_t client_port = 40000) {
    lyx::intrusive_ptr<Wire> w = FlowTo(proto, port, client_port);
    if (!follow) w->flags &= ~uint32_t{ConnFlags::Follow};
    return w;
  }

  // Whether a learnt rule of that kind is in the store (it is removed).
  bool TakeLearnt(const IpAddr& address, uint16_t port, int32_t kind) {
    IpAddr a = address, b = address;
    InspectorCallback cb = h323()->KindCallback(kind);
    uint8_t proto = H323KindTransport(kind);
    return rig.ports->RemoveRule(proto, cb, port, port, a, b);
  }

  // From now on the kChannelEvent events are recorded instead of handled.
  void RecordEvents() {
    ASSERT_TRUE(RegisterSyncHandler(H323Inspector::kChannelEvent, &recorded,
                                    [](void* self, const void* payload, uint32_t size) {
                                      auto* out = static_cast<std::vector<H323EndpointEvent>*>(self);
                                      if (size == sizeof(H323EndpointEvent))
                                        out->push_back(*static_cast<const H323EndpointEvent*>(payload));
                                    }));
  }

  EventDelivery delivery;
  PortRuleRig<H323Inspector> rig{&H323Inspector::InitPlugin};
  std::vector<H323EndpointEvent> recorded;
};

inline const IpAddr kServer(0, 0xC0000201);  // 192.0.2.1
inline const IpAddr kClient(0, 0x0A000001);  // 10.0.0.1

}  // namespace zorv::testing

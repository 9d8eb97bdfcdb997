// Test support: replicated events delivered on the test thread for as long
// as the object lives.  Declare it before the plug-in rig or instance so
// that delivery starts before the instance registers its handlers and
// stops after the instance is gone.
#pragma once

#include "zorv/host_services.h"

namespace zorv::testing {

struct EventDelivery {
  EventDelivery() { StartEventDelivery(); }
  ~EventDelivery() {
    DeliverPendingEvents();
    StopEventDelivery();
  }
  EventDelivery(const EventDelivery&) = delete;
  EventDelivery& operator=(const EventDelivery&) = delete;
};

}  // namespace zorv::testing

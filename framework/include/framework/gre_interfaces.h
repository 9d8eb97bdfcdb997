// What the gre plug-in offers other plug-ins (280, 36): a callback that
// sees every GRE packet to or from an address.
#pragma once

#include <cstdint>

#include "zorv/inspector_callback.h"
#include "zorv/types.h"

namespace zorv {

// The callback is called with gre's own arguments (the packet at the GRE
// header) for every GRE packet, PPTP data included, between the address and
// any host, until 300 s pass without a new Register or until Unregister.
// Its answer does not change gre's.  Per thread.
class IRegisterHost {
 public:
  static constexpr uint32_t kModule = 280;
  static constexpr uint32_t kInterface = 36;

  // Adds the address or refreshes it, replacing its callback; false only
  // when it cannot be stored.
  virtual bool Register(const IpAddr& address, InspectorCallback callback) = 0;
  // Removes the address whatever inspector it holds; whether it was there.
  virtual bool Unregister(const IpAddr& address, lyx::intrusive_ptr<Inspector> inspector) = 0;

 protected:
  ~IRegisterHost() = default;
};

}  // namespace zorv

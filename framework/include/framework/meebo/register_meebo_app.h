// Interface (272, 13) of the meebo plug-in: the network registry.  The
// messenger's embedded applications are loaded with a Referer that names
// their network ("&network=NAME" or "?n=NAME"); a plug-in that wants such
// requests credited to its own protocol registers the network name with
// its identifier.
//
// Registrations are per worker thread: a consumer fetches the interface in
// its bind step on every thread, registers there and unregisters in its
// unbind step.  Without the meebo plug-in the interface is absent and the
// consumer does without it.
#pragma once

#include <cstdint>

namespace zorv {

class IRegisterMeeboApp {
 public:
  static constexpr uint32_t kModule = 272;
  static constexpr uint32_t kInterface = 13;

  // Names compare byte for byte.  False when the name is registered
  // already (the first identifier stays) or memory runs out.
  virtual bool Register(const char* name, int32_t protocol_id) = 0;
  // Unregistering an unknown name does nothing.
  virtual void Unregister(const char* name) = 0;

 protected:
  ~IRegisterMeeboApp() = default;
};

}  // namespace zorv

// Interface (kModuleSip, kIfaceMediaApps) of the sip plug-in: the media-application registry.
// A plug-in that names an application on SIP connections declares, for its
// application's protocol identifier, which identifier labels the media
// flows of each SDP media type ("audio", "video", ...).  The media flows
// that an SDP body of such a connection announces then carry that label.
//
// Registrations are per worker thread: a consumer fetches the interface in
// its bind step on every thread, registers there, and unregisters in its
// unbind step.  Without the sip plug-in the interface is absent and the
// consumer does without it.
#pragma once

#include <cstdint>

#include "zorv/lyx/string.h"

namespace zorv {

class IRegisterMediaApp {
 public:
  static constexpr uint32_t kModule = 264;
  static constexpr uint32_t kInterface = 24;

  // Media type names compare byte for byte ("audio" is not "Audio").  A
  // second registration of one pair replaces the first.  False when memory
  // runs out.
  virtual bool Register(int32_t app_id, const lyx::string& media_type, int32_t media_id) = 0;
  // Unregistering what is not registered does nothing.
  virtual void Unregister(int32_t app_id, const lyx::string& media_type) = 0;

 protected:
  ~IRegisterMediaApp() = default;
};

}  // namespace zorv

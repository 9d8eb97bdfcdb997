// What the facebook plug-in publishes for other plug-ins under its module
// (kModuleFacebook): the application registry (kIfaceFacebookApps).  An
// application that runs inside the social network is reached as
// "apps.facebook.com/NAME/..."; a plug-in that names such applications
// registers NAME with a protocol identifier of its own, and a request to
// the application (or one that the application's page refers) is pushed
// that protocol above FACEBOOK FBOOKAPP.
//
// Registrations are per worker thread: fetch the registry in the bind step
// on every thread, register there and unregister in the unbind step.
// Without the facebook plug-in the registry is absent and the consumer
// does without it.
//
//   if (IRegisterFacebookApp* apps = FacebookApps()) apps->Register(lyx::string("farmville"), my_id);
#pragma once

#include <cstdint>

#include "zorv/broker.h"
#include "zorv/lyx/string.h"

namespace zorv {

inline constexpr uint32_t kModuleFacebook = 267;
inline constexpr uint32_t kIfaceFacebookApps = 9;

class IRegisterFacebookApp {
 public:
  // Names compare byte for byte (case matters).  False when the name is
  // registered already (the first identifier stays) or memory runs out.
  virtual bool Register(const lyx::string& name, int32_t protocol_id) = 0;
  // Unregistering an unknown name does nothing.
  virtual void Unregister(const lyx::string& name) = 0;

 protected:
  ~IRegisterFacebookApp() = default;
};

// The calling thread's registry, null without the facebook plug-in.
inline IRegisterFacebookApp* FacebookApps() {
  return InterfaceBroker::Get<IRegisterFacebookApp>(kModuleFacebook, kIfaceFacebookApps);
}

}  // namespace zorv

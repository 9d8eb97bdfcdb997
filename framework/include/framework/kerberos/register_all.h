// The kerberos plug-in's listener registry, (kModuleKerberos, kIfaceKerberosAll) on every worker
// thread: a registered callback is handed each packet that has just made a
// connection KERBEROS, with the kerberos plug-in as its parent.  Listeners
// run newest first; the walk stops at the first answer other than kNoMatch or
// kMoreData, and kerberos answers kDone whatever they said.  Register from your
// Initialize and unregister from ExitThread (fetch the registry again).
#pragma once

#include "zorv/broker.h"
#include "zorv/inspector_callback.h"
#include "framework/module_ids.h"

namespace zorv {

class IRegisterAll {
 public:
  // False only when no memory; a callback registered twice is kept once.
  virtual bool Register(InspectorCallback callback) = 0;
  // True when the callback was registered.
  virtual bool Unregister(InspectorCallback callback) = 0;

 protected:
  ~IRegisterAll() = default;
};

inline IRegisterAll* KerberosListeners() {
  return InterfaceBroker::Get<IRegisterAll>(kModuleKerberos, kIfaceKerberosAll);
}

}  // namespace zorv

// Interface (kModuleTls, kIfaceTlsRules): how other plug-ins attach their rules and callbacks
// to the TLS connections of a worker thread.  Patterns are matched by the
// thread's TLS rule store under the keys "Host", "Random",
// "CipherAndCompression" and "ALPN".
#pragma once

#include <cstdint>

#include "zorv/inspector_callback.h"
#include "zorv/lyx/string.h"
#include "zorv/rule_types.h"
#include "zorv/sync_event.h"

namespace zorv {
namespace tls {

class IRegisterTlsEvent {
 public:
  // False (and no change) when the server port already has a callback.
  virtual bool AddPortCallback(uint16_t port, const InspectorCallback& callback) = 0;
  virtual bool AddHostRule(const lyx::string& pattern, const InspectorCallback& callback, Priority priority,
                           SyncEventId sync_event, uint32_t expiry, ExpiryType type) = 0;
  virtual bool AddRandomRule(const lyx::string& pattern, const InspectorCallback& callback, Priority priority,
                             SyncEventId sync_event, uint32_t expiry, ExpiryType type) = 0;
  virtual bool AddNotTlsCallback(const InspectorCallback& callback) = 0;
  virtual bool AddResumeCallback(const InspectorCallback& callback) = 0;
  virtual void RemovePortCallback(uint16_t port) = 0;
  virtual bool RemoveHostRule(const lyx::string& pattern, const InspectorCallback& callback) = 0;
  virtual bool RemoveRandomRule(const lyx::string& pattern, const InspectorCallback& callback) = 0;
  virtual bool RemoveNotTlsCallback(const InspectorCallback& callback) = 0;
  virtual bool RemoveResumeCallback(const InspectorCallback& callback) = 0;
  virtual bool AddClientHelloCallback(const InspectorCallback& callback) = 0;
  virtual bool RemoveClientHelloCallback(const InspectorCallback& callback) = 0;
  virtual bool AddCipherRule(uint16_t suite, uint8_t compression, const InspectorCallback& callback, Priority priority,
                             SyncEventId sync_event, uint32_t expiry, ExpiryType type) = 0;
  virtual bool RemoveCipherRule(uint16_t suite, uint8_t compression, const InspectorCallback& callback) = 0;
  virtual bool AddAlpnRule(const lyx::string& pattern, const InspectorCallback& callback, Priority priority,
                           SyncEventId sync_event, uint32_t expiry, ExpiryType type) = 0;
  virtual bool RemoveAlpnRule(const lyx::string& pattern, const InspectorCallback& callback) = 0;

 protected:
  ~IRegisterTlsEvent() = default;
};

}  // namespace tls
}  // namespace zorv

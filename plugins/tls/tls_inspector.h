// Main class of the tls plug-in.  For now it names "SSL" and keeps the
// thread's session cache; the record, handshake and certificate parsers
// beside it are what its connection objects will drive.
#pragma once

#include <cstdint>

#include "session_cache.h"
#include "zorv/inspector.h"
#include "zorv/plugin.h"

namespace zorv {
namespace tls {

class TlsInspector : public Inspector, public PluginImpl<TlsInspector> {
 public:
  // The session cache and its thread set-up; false (error 12 when out of
  // memory) when it cannot be had.
  bool InitThread();
  void Initialize();
  void ExitThread();

  // No connection is claimed yet: 0x40.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int32_t ssl_id() const { return ssl_id_; }
  SessionCache* session_cache() const { return session_cache_.get(); }

 private:
  int32_t ssl_id_ = 0;
  lyx::intrusive_ptr<SessionCache> session_cache_;
};

bool InitTlsPlugin();

}  // namespace tls
}  // namespace zorv

// Main class of the tls plug-in.  For now it only names "SSL"; the record,
// handshake and certificate parsers beside it are what its connection
// objects will drive.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/plugin.h"

namespace zorv {
namespace tls {

class TlsInspector : public Inspector, public PluginImpl<TlsInspector> {
 public:
  void Initialize();
  void ExitThread() {}

  // No connection is claimed yet: 0x40.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int32_t ssl_id() const { return ssl_id_; }

 private:
  int32_t ssl_id_ = 0;
};

bool InitTlsPlugin();

}  // namespace tls
}  // namespace zorv

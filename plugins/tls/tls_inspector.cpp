#include "tls_inspector.h"

#include "zorv/protocol.h"

namespace zorv {
namespace tls {

bool InitTlsPlugin() {
  RegisterProtocol("SSL");
  return true;
}

void TlsInspector::Initialize() { ssl_id_ = GetProtocolId("SSL"); }

uint32_t TlsInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  (void)parent, (void)packet, (void)tuple, (void)conn;
  return 0x40;
}

}  // namespace tls
}  // namespace zorv

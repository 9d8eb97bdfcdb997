#include "tls_inspector.h"

#include "zorv/protocol.h"
#include "zorv/runtime.h"

namespace zorv {
namespace tls {

bool InitTlsPlugin() {
  RegisterProtocol("SSL");
  return SessionCache::InitPlugin();
}

bool TlsInspector::InitThread() {
  session_cache_ = new (kLocalPool) SessionCache();
  if (!session_cache_) {
    ThrowError(12);
    return false;
  }
  return session_cache_->InitThread();
}

void TlsInspector::Initialize() { ssl_id_ = GetProtocolId("SSL"); }

void TlsInspector::ExitThread() {
  if (session_cache_) session_cache_->ExitThread();
}

uint32_t TlsInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  (void)parent, (void)packet, (void)tuple, (void)conn;
  return 0x40;
}

}  // namespace tls
}  // namespace zorv

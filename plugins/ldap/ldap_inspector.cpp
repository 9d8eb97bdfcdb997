#include "ldap_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/app_stack.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"

namespace zorv {

void LdapInspector::OnBind() { udp_id_ = GetProtocolId("UDP"); }

uint32_t LdapInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const int code = ldap::CheckMessage(b, b.Begin());
  if (code == ldap::kOk) {
    const bool udp = (parent && parent->GetProtocolId() == udp_id_) || tuple.proto == kTransportUdp;
    PushProtocolUnlessTop(conn, udp ? protocol_id(kCldap) : protocol_id(kLdap));
    return kDone;
  }
  if (code == ldap::kNeedMore && b.Size() < kMaxWait && b.Sync()) return kMoreData;
  conn->app_stack.ResetCurrent(protocol_id(kLdap));
  return kNoMatch;
}

}  // namespace zorv

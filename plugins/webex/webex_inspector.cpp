#include "webex_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/parent_dpi.h"
#include "framework/tls/tls_parent.h"
#include "framework/module_ids.h"

namespace zorv::webex {

uint32_t WebexInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t WebexInspector::InspectMedia(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  switch (JudgeMediaHandshake(ReadPacketView(*conn))) {
    case MediaVerdict::Refuse:
      return kNoMatch;
    case MediaVerdict::Wait:
      return kMoreData;
    case MediaVerdict::Media:
      PushTwoProtocols(conn, protocol_id(kWebex), protocol_id(kMedia));
      return kDone;
  }
  return kNoMatch;
}

uint32_t WebexInspector::InspectShareTls(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  PushProtocolAlways(conn, protocol_id(kWebex));
  auto* tls = parent ? static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
  lyx::string name;
  if (tls && tls->GetServerName(name) && IsShareServerName(name.c_str(), name.size()))
    conn->app_stack.Push(protocol_id(kShare), false);
  return kDone;
}

uint32_t WebexInspector::PushWebex(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) PushProtocolAlways(conn, protocol_id(kWebex));
  return kDone;
}

}  // namespace zorv::webex

#include "imap_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/parent_dpi.h"

namespace zorv {

const char* const ImapInspector::kExtraNames[kExtraCount] = {
    "imap.bodystructure", "imap.message_size", "imap.message_uid", "imap.flags", "imap.internaldate",
};

bool ImapInspector::OnInitPlugin() {
  for (const char* name : kExtraNames)
    if (!AttributeMgr::Create(name)) return false;
  return MailInspector::CreateAttributes(kPrefix);
}

void ImapInspector::OnBind() {
  for (int i = 0; i < kExtraCount; ++i) AttributeMgr::Register(kExtraNames[i], &extra_[i]);
  RegisterAttributes(kPrefix);
}

void ImapInspector::OnUnbind() {
  for (int i = 0; i < kExtraCount; ++i) {
    AttributeMgr::Unregister(kExtraNames[i]);
    extra_[i] = 0;
  }
  UnregisterAttributes(kPrefix);
}

bool ImapInspector::AttributesWanted(const Conn& conn) const {
  if (!(conn.flags & ConnFlags::Metadata)) return false;
  if (AnyMailAttribute()) return true;
  for (int32_t id : extra_)
    if (id > 0) return true;
  return false;
}

void ImapInspector::DispatchExtra(Extra which, const FlowString& value) const {
  AttributeMgr::Dispatch(extra_[which], value, 0, 0);
}

uint32_t ImapInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (conn->GetDirection() & 1) {
    FlowBuffer& b = conn->DirectionBuffer();
    if (b.Size() < 4) {
      b.Sync();
      return kMoreData;
    }
    if (b.CaseCompare(0, "* OK", 4) == 0) {
      PushProtocolUnlessTop(conn, protocol_id());
      if (!AttributesWanted(*conn) || !parent) return kDone;
      lyx::intrusive_ptr<ImapDpi> dpi(new (kLocalPool) ImapDpi(this));
      if (!dpi) {
        ThrowError(kErrorNoMemory);
        return kDone;
      }
      // The greeting is not parsed: the parser starts with the client.
      parent->RegisterCallback(conn, 0, dpi.get(), Inspector::Data);
      return kKeepAttributes;
    }
  }
  conn->app_stack.ResetCurrent(protocol_id());
  return kNoMatch;
}

}  // namespace zorv

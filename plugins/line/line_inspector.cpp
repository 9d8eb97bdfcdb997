#include "line_inspector.h"

#include "zorv/app_stack.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/parent_dpi.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

bool WantsAttributes(const Conn& conn) { return (conn.flags & ConnFlags::Metadata) != 0; }

}  // namespace

bool LineInspector::OnInitPlugin() {
  return AttributeMgr::Create(kAttemptAttr) && AttributeMgr::Create(kSuccessAttr) && AttributeMgr::Create(kRingingAttr);
}

void LineInspector::OnBind() {
  AttributeMgr::Register(kAttemptAttr, &attempt_attr_);
  AttributeMgr::Register(kSuccessAttr, &success_attr_);
  AttributeMgr::Register(kRingingAttr, &ringing_attr_);
}

void LineInspector::OnUnbind() {
  for (const char* name : {kAttemptAttr, kSuccessAttr, kRingingAttr}) AttributeMgr::Unregister(name);
  attempt_attr_ = success_attr_ = ringing_attr_ = 0;
}

uint32_t LineInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t LineInspector::Apply(LineVerdict verdict, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  switch (verdict) {
    case LineVerdict::Refuse:
      return kNoMatch;
    case LineVerdict::Wait:
      return kMoreData;
    case LineVerdict::LineCall:
      if (WantsAttributes(*conn)) AttributeMgr::Dispatch(attempt_attr_, nullptr, 0, 0, 0);
      [[fallthrough]];
    case LineVerdict::Line:
      conn->app_stack.PushUnlessTop(protocol_id(kLine));
      return kDone;
    case LineVerdict::LineMedia:
      conn->app_stack.PushUnlessTop(protocol_id(kLineMedia));
      return kDone;
    case LineVerdict::LineMediaCall:
      conn->app_stack.PushUnlessTop(protocol_id(kLineMedia));
      if (!WantsAttributes(*conn) || !parent) return kDone;
      {
        const uint32_t d = conn->GetDirection() & 1;
        const InspectorCallback watch = InspectorCallback::Bind<&LineInspector::WatchCall>(this);
        parent->AddCallback(conn, d, watch, Inspector::Data);
        parent->AddCallback(conn, d ^ 1, watch, Inspector::Data);
      }
      return kKeepAttributes;
  }
  return kNoMatch;
}

uint32_t LineInspector::InspectCallUdp(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return conn ? Apply(JudgeCallUdp(ReadPacketView(*conn)), parent, conn) : kNoMatch;
}
uint32_t LineInspector::InspectMediaUdp(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return conn ? Apply(JudgeMediaUdp(ReadPacketView(*conn)), parent, conn) : kNoMatch;
}
uint32_t LineInspector::InspectRtpUdp(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return conn ? Apply(JudgeRtpUdp(ReadPacketView(*conn)), parent, conn) : kNoMatch;
}
uint32_t LineInspector::InspectTcpHello(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return conn ? Apply(JudgeTcpHello(ReadPacketView(*conn)), parent, conn) : kNoMatch;
}
uint32_t LineInspector::InspectTcpFixed(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return conn ? Apply(JudgeTcpFixed(ReadPacketView(*conn)), parent, conn) : kNoMatch;
}

uint32_t LineInspector::WatchCall(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  const uint32_t d = conn->GetDirection() & 1;
  switch (ReadCallEvent(ReadPacketView(*conn))) {
    case LineCallEvent::Success:
      AttributeMgr::Dispatch(success_attr_, nullptr, 0, 0, 0);
      break;
    case LineCallEvent::Ringing:
      AttributeMgr::Dispatch(ringing_attr_, nullptr, 0, 0, 0);
      if (WantsAttributes(*conn) && parent) {
        parent->AddCallback(conn, d, InspectorCallback::Bind<&LineInspector::WatchCall>(this), Inspector::Data);
        return kKeepAttributes;
      }
      break;
    case LineCallEvent::None:
      break;
  }
  // The call is decided: the other direction's watch ends too.
  if (parent) parent->RegisterCallback(conn, d ^ 1, static_cast<Inspector*>(nullptr), Inspector::Stop);
  return kDone;
}

uint32_t LineInspector::PushLine(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.PushUnlessTop(protocol_id(kLine));
  return kDone;
}

uint32_t LineInspector::PushLineGame(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.PushUnlessTop(protocol_id(kLineGame));
  return kDone;
}

uint32_t LineInspector::MatchGameDownload(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString host;
  if (!web || !web->GetHeader("Host", host) || !host.buffer) return kNoMatch;
  const uint64_t n = murb_strlen(kGameDownloadHost);
  if (host.length != n || host.buffer->CaseCompare(host.start, kGameDownloadHost, n) != 0) return kNoMatch;
  return PushLineGame(parent, packet, tuple, conn);
}

}  // namespace zorv

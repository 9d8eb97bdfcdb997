#include "ciscouc_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/sip/register_media_app.h"

namespace zorv {
namespace {

constexpr char kDialogInfo[] = "<dialog-info";
constexpr uint64_t kDialogInfoLength = sizeof kDialogInfo - 1;
constexpr char kCiscoNamespace[] = "urn:x-cisco";
constexpr uint64_t kCiscoNamespaceLength = sizeof kCiscoNamespace - 1;

IRegisterMediaApp* MediaApps() {
  return InterfaceBroker::Get<IRegisterMediaApp>(IRegisterMediaApp::kModule, IRegisterMediaApp::kInterface);
}

}  // namespace

bool HasCiscoDialogInfo(const FlowBuffer& b, uint64_t from) {
  const uint64_t end = b.End();
  const uint64_t p = b.Find(from, kDialogInfo, kDialogInfoLength, end);
  if (p >= end || p + kDialogInfoLength >= end) return false;
  return b.Find(p + kDialogInfoLength, kCiscoNamespace, kCiscoNamespaceLength, end) < end;
}

void CiscoucInspector::OnBind() {
  IRegisterMediaApp* media = MediaApps();
  if (!media) return;
  media->Register(protocol_id(kCiscouc), "audio", protocol_id(kAudio));
  media->Register(protocol_id(kCiscouc), "video", protocol_id(kVideo));
}

void CiscoucInspector::OnUnbind() {
  IRegisterMediaApp* media = MediaApps();
  if (!media) return;
  media->Unregister(protocol_id(kCiscouc), "audio");
  media->Unregister(protocol_id(kCiscouc), "video");
}

uint32_t CiscoucInspector::PushCiscouc(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id(kCiscouc));
  return kDone;
}

uint32_t CiscoucInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  // From where the sip parser's current message starts to the end of
  // what is buffered.
  const FlowBuffer& b = conn->DirectionBuffer();
  if (!HasCiscoDialogInfo(b, b.start_offset)) return kNoMatch;
  return PushCiscouc(parent, packet, tuple, conn);
}

}  // namespace zorv

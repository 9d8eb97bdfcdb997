#include "ciscouc_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/protocol.h"
#include "framework/sip/register_media_app.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using C = CiscoucInspector;
// In the order the plug-in registers them.
constexpr const char* kProtocolNames[] = {"CISCOUC", "CISUCAUD", "CISUCVID"};
// The soft clients' User-Agents ("Cisco-CSF" and the client's version).
constexpr const char* kUserAgentKey = "User-Agent";
constexpr const char* kUserAgentPattern = "Cisco-CSF*";
constexpr const char* kContentTypeKey = "Content-Type";
constexpr const char* kDialogInfoType = "application/dialog-info+xml";
constexpr char kDialogInfo[] = "<dialog-info";
constexpr uint64_t kDialogInfoLength = sizeof kDialogInfo - 1;
constexpr char kCiscoNamespace[] = "urn:x-cisco";
constexpr uint64_t kCiscoNamespaceLength = sizeof kCiscoNamespace - 1;

KeyValueRuleStore* SipHeaders() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleSip, kIfaceKeyValueRules); }
IRegisterMediaApp* MediaApps() {
  return InterfaceBroker::Get<IRegisterMediaApp>(IRegisterMediaApp::kModule, IRegisterMediaApp::kInterface);
}

}  // namespace

bool InitCiscoucPlugin() {
  for (const char* name : kProtocolNames) RegisterProtocol(name);
  return true;
}

bool HasCiscoDialogInfo(const FlowBuffer& b, uint64_t from) {
  const uint64_t end = b.End();
  const uint64_t p = b.Find(from, kDialogInfo, kDialogInfoLength, end);
  if (p >= end || p + kDialogInfoLength >= end) return false;
  return b.Find(p + kDialogInfoLength, kCiscoNamespace, kCiscoNamespaceLength, end) < end;
}

void CiscoucInspector::EditRules(bool add) {
  const InspectorCallback agent = InspectorCallback::Bind<&C::PushCiscouc>(this);
  const InspectorCallback body(static_cast<Inspector*>(this));
  if (add) {
    sip_headers_ = SipHeaders();
    if (sip_headers_) {
      sip_headers_->AddRule(kUserAgentKey, kUserAgentPattern, agent, kPriorityDefault, SyncEventId::None, 0,
                            kExpiryFixed);
      sip_headers_->AddRule(kContentTypeKey, kDialogInfoType, body, kPriorityDefault, SyncEventId::None, 0,
                            kExpiryFixed);
    }
  } else {
    // Left alone when the sip plug-in ended (or changed) since the bind.
    if (sip_headers_ && sip_headers_ == SipHeaders()) {
      sip_headers_->RemoveRule(kUserAgentKey, kUserAgentPattern, agent);
      sip_headers_->RemoveRule(kContentTypeKey, kDialogInfoType, body);
    }
    sip_headers_ = nullptr;
  }
  IRegisterMediaApp* media = MediaApps();
  if (!media) return;
  if (add) {
    media->Register(ciscouc_id_, "audio", audio_id_);
    media->Register(ciscouc_id_, "video", video_id_);
  } else {
    media->Unregister(ciscouc_id_, "audio");
    media->Unregister(ciscouc_id_, "video");
  }
}

void CiscoucInspector::Initialize() {
  ciscouc_id_ = GetProtocolId(kProtocolNames[0]);
  audio_id_ = GetProtocolId(kProtocolNames[1]);
  video_id_ = GetProtocolId(kProtocolNames[2]);
  EditRules(true);
}

void CiscoucInspector::ExitThread() { EditRules(false); }

uint32_t CiscoucInspector::PushCiscouc(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, ciscouc_id_);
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

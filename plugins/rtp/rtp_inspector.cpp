#include "rtp_inspector.h"

#include "rtp_dpi.h"
#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/hosted_rule_store.h"
#include "framework/learnt_address.h"
#include "zorv/murb_c.h"
#include "framework/rule_helpers.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "rtp_ids.h"
#include "framework/module_ids.h"

namespace zorv::rtp {

int32_t ParseSwitch(const char* value) {
  if (!value || !*value) return 0;
  uint32_t n = 0;
  for (const char* p = value; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    n = n * 10 + static_cast<uint32_t>(*p - '0');
    if (n > 1) return -1;
  }
  return static_cast<int32_t>(n);
}

bool RtpInspector::OnInitPlugin() {
  if (!Configuration::SetItem(kEnableSrtpKey, "0")) return false;
  if (!Configuration::RegisterValidator(kEnableSrtpKey, &RtpInspector::ValidateSetting)) return false;
  if (!HostedIpPortStore::RegisterEvent(kRtpRulesEvent)) return false;
  return DistributedSyncEvent::RegisterSyncSerialization(kRtpCompanionEvent, &CompanionWireSize,
                                                         &SerializeCompanion, &CompanionHostSize,
                                                         &DeserializeCompanion);
}

RtpInspector::~RtpInspector() {
  ForgetConnections();
}

bool RtpInspector::OnInitThread() {
  if (!store_.Start()) return false;
  lyx::intrusive_ptr<RtpInspector> self(this);
  listening_ = Configuration::AddListener(kEnableSrtpKey, self, &OnSettingChanged);
  return listening_;
}

bool RtpInspector::RegisterInterfaces() {
  return store_.Publish();
}

void RtpInspector::OnBind() {
  const int32_t setting = ParseSwitch(Configuration::GetItem(kEnableSrtpKey).c_str());
  srtp_enabled_ = setting > 0 ? 1 : 0;
}

void RtpInspector::OnUnbind() {
  if (listening_) {
    lyx::intrusive_ptr<RtpInspector> self(this);
    Configuration::RemoveListener(kEnableSrtpKey, self, &OnSettingChanged);
    listening_ = false;
  }
  store_.Withdraw();
  ForgetConnections();
}

bool RtpInspector::ValidateSetting(const char* key, const char*, const char* value) {
  if (!key || murb_strcmp(key, kEnableSrtpKey) != 0) return false;
  return value && *value && ParseSwitch(value) >= 0;
}

void RtpInspector::OnSettingChanged(void* object, const char* key, const char*, const char* value) {
  auto* self = static_cast<RtpInspector*>(object);
  if (!self || !key || murb_strcmp(key, kEnableSrtpKey) != 0) return;
  const int32_t setting = ParseSwitch(value);
  if (setting >= 0) self->srtp_enabled_ = setting;
}

bool RtpInspector::Accept(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return false;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.read_position;
  return b.End() > start && b.End() - start > kFixedHeaderSize && (b.At(start) & kVersionBit);
}

void RtpInspector::CreateInspectors(InspectorChain& chain) {
  lyx::intrusive_ptr<RtpDpi> dpi(new (kLocalPool) RtpDpi(this));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  chain.push_back(PrioritizedCallback(InspectorCallback(dpi.get()), kPriorityDefault));
}

uint32_t RtpInspector::Decide(bool srtp, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, srtp ? srtp_id() : GetProtocolId());
  // The deciding packet's sender sends RTP from this port: its RTCP uses the
  // next one.
  RtcpCompanion companion;
  if (MakeCompanion(tuple.src, tuple.sport, tuple.proto, srtp, companion))
    PostSyncEvent(kRtpCompanionEvent, &companion, sizeof companion);
  HandoffToStore(this, store_.get(), packet, tuple, conn);
  return kDone;
}

uint32_t RtpInspector::PushRtcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, rtcp_id());
  return kDone;
}

uint32_t RtpInspector::PushSrtcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, srtcp_id());
  return kDone;
}

void RtpInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules || !payload || size != sizeof(RtcpCompanion)) return;
  RtcpCompanion companion;
  murb_memcpy(&companion, payload, sizeof companion);
  const InspectorCallback callback = companion.srtp == 1 ? InspectorCallback::Bind<&RtpInspector::PushSrtcp>(this)
                                                         : InspectorCallback::Bind<&RtpInspector::PushRtcp>(this);
  // The transport is always UDP, whatever the event says.
  AddLearntRule(rules, kTransportUdp, callback, companion.endpoint.address, companion.endpoint.port,
                kRtpCompanionEvent, kCompanionSeconds, kExpirySingleUse);
}

}  // namespace zorv::rtp

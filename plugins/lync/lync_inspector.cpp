#include "lync_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/learnt_address.h"
#include "framework/sip/register_media_app.h"
#include "framework/stun/stun_parent.h"
#include "framework/stun/stun_rules.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/tls/tls_parent.h"
#include "framework/web/web_dpi.h"
#include "lync_ids.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using L = LyncInspector;
// Server names of the service's SIP pools.
constexpr char kSipPoolPrefix[] = "sippool";
constexpr uint64_t kSipPoolPrefixLength = sizeof kSipPoolPrefix - 1;
constexpr ServiceCallback<L> kPushLync = ServiceCall<&L::PushLync>;

IRegisterMediaApp* MediaApps() {
  return InterfaceBroker::Get<IRegisterMediaApp>(IRegisterMediaApp::kModule, IRegisterMediaApp::kInterface);
}

}  // namespace

// Office Communicator and Lync clients (User-Agents "OC/..." and "UCCAPI/..."),
// the conferencing add-in, and the online service: its infrastructure hosts
// (SIP pools, edge and media relays) under infra.lync.com and its hosted
// front ends under online.lync.com.
const ServiceRule<LyncInspector> LyncInspector::kServiceRules[] = {
    {StoreHttp, "User-Agent", "Microsoft+Office+Communicator/*", kPushLync},
    {StoreHttp, "User-Agent", "OC/*", kPushLync},
    {StoreHttp, "GET", "*.lsabs", ServiceCall<&L::InspectAddressBook>},
    {StoreHttp, "User-Agent", "*Placeware RPC 1.0)", kPushLync},
    {StoreTls, "Host", "*.infra.lync.com", ServiceCall<&L::InspectInfraTls>},
    {StoreTls, "Host", "*.online.lync.com", kPushLync},
    {StoreThird, "User-Agent", "UCCAPI/*", kPushLync},
    {StoreThird, "User-Agent", "OC/*", kPushLync},
    ServiceRuleEnd<LyncInspector>(),
};

bool LyncInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kLyncClientsEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints);
}

void LyncInspector::SetStunRule(bool add) {
  const InspectorCallback stun = InspectorCallback::Bind<&L::InspectStun>(this);
  if (add)
    AddStunKeyRule(kStunUsernameKey, "*", stun);
  else
    RemoveStunKeyRule(kStunUsernameKey, "*", stun);
}

void LyncInspector::SetMediaTypes(bool add) {
  IRegisterMediaApp* media = MediaApps();
  if (!media) return;
  if (add) {
    media->Register(protocol_id(kLync), "audio", protocol_id(kAudio));
    media->Register(protocol_id(kLync), "video", protocol_id(kVideo));
  } else {
    media->Unregister(protocol_id(kLync), "audio");
    media->Unregister(protocol_id(kLync), "video");
  }
}

void LyncInspector::OnBind() {
  SetStunRule(true);
  SetMediaTypes(true);
}

void LyncInspector::OnUnbind() {
  SetStunRule(false);
  SetMediaTypes(false);
}

uint32_t LyncInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (!StartsWithLyncShareSignature(b, b.read_position)) return kNoMatch;
  PushTwoProtocols(conn, protocol_id(kLync), protocol_id(kShare));
  return kDone;
}

uint32_t LyncInspector::PushLync(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return PushProtocolId(parent, packet, tuple, conn);
}

uint32_t LyncInspector::PushLyncMedia(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushTwoProtocols(conn, protocol_id(kLync), protocol_id(kMedia));
  return kDone;
}

uint32_t LyncInspector::InspectStun(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  IStunParent* stun = StunParentOf(parent);
  if (!stun || !conn || !HasLyncRelayAttributes(*stun, conn->DirectionBuffer())) return kNoMatch;
  return PushLyncMedia(parent, packet, tuple, conn);
}

bool PostLyncClient(const IpAddr& client) { return PostLearntAddress(kLyncClientsEvent, client, kTransportUdp); }

uint32_t LyncInspector::InspectInfraTls(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  PostLyncClient(conn->GetDirection() == 0 ? tuple.src : tuple.dst);
  PushProtocolUnlessTop(conn, protocol_id(kLync));
  tls::ITlsParent* tls = parent ? static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
  lyx::string name;
  if (tls && tls->GetServerName(name) && name.size() >= kSipPoolPrefixLength &&
      murb_memcmp(name.c_str(), kSipPoolPrefix, kSipPoolPrefixLength) == 0)
    conn->app_stack.Push(protocol_id(kControl), false);
  return kDone;
}

uint32_t LyncInspector::InspectAddressBook(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString uri;
  if (!web || !conn || !web->GetUri(uri) || !IsLyncAddressBookUri(uri)) return kNoMatch;
  PushProtocolAlways(conn, protocol_id(kLync));
  return kDone;
}

}  // namespace zorv

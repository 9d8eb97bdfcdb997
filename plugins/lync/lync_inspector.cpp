#include "lync_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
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
// In the order the plug-in registers them.
constexpr const char* kProtocolNames[] = {"LYNC", "LYNCMDIA", "LYNCAUDO", "LYNCVIDO", "LYNCCTRL", "LYNCSHRE"};
// Server names of the service's SIP pools.
constexpr char kSipPoolPrefix[] = "sippool";
constexpr uint64_t kSipPoolPrefixLength = sizeof kSipPoolPrefix - 1;
// The third store of the rule table: the SIP header store.
constexpr ServiceStoreId kSipHeaderStore{kModuleSip, kIfaceKeyValueRules};
constexpr ServiceCallback<L> kPushLync = ServiceCall<&L::PushLync>;

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }
IRegisterMediaApp* MediaApps() {
  return InterfaceBroker::Get<IRegisterMediaApp>(IRegisterMediaApp::kModule, IRegisterMediaApp::kInterface);
}

}  // namespace

// Office Communicator and Lync clients (User-Agents "OC/..." and "UCCAPI/..."),
// the conferencing add-in, and the online service: its infrastructure hosts
// (SIP pools, edge and media relays) under infra.lync.com and its hosted
// front ends under online.lync.com.
const ServiceRule<LyncInspector> kLyncServiceRules[] = {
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

bool InitLyncPlugin() {
  for (const char* name : kProtocolNames) RegisterProtocol(name);
  return DistributedSyncEvent::RegisterSyncSerialization(kLyncClientsEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints);
}

bool LyncInspector::InitThread() {
  if (!RegisterSyncHandler(kLyncClientsEvent, this)) {
    ZORV_LOG_WARNING(ZORV_PLACE("LyncInspector::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
    return false;
  }
  return true;
}

void LyncInspector::SetOwnRules(bool add) {
  const InspectorCallback signatures(static_cast<Inspector*>(this));
  const InspectorCallback stun = InspectorCallback::Bind<&L::InspectStun>(this);
  if (add) {
    AddPortRule(PortRules(), kTransportTcp, signatures, 0);
    AddStunKeyRule(kStunUsernameKey, "*", stun);
  } else {
    RemovePortRule(PortRules(), kTransportTcp, signatures, 0);
    RemoveStunKeyRule(kStunUsernameKey, "*", stun);
  }
}

void LyncInspector::SetMediaTypes(bool add) {
  IRegisterMediaApp* media = MediaApps();
  if (!media) return;
  if (add) {
    media->Register(lync_id_, "audio", audio_id_);
    media->Register(lync_id_, "video", video_id_);
  } else {
    media->Unregister(lync_id_, "audio");
    media->Unregister(lync_id_, "video");
  }
}

void LyncInspector::Initialize() {
  int32_t* ids[] = {&lync_id_, &media_id_, &audio_id_, &video_id_, &control_id_, &share_id_};
  for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i) *ids[i] = GetProtocolId(kProtocolNames[i]);
  SetOwnRules(true);
  stores_ = FetchServiceRuleStores(kSipHeaderStore);
  AddServiceRules(this, kLyncServiceRules, stores_);
  SetMediaTypes(true);
}

void LyncInspector::ExitThread() {
  SetOwnRules(false);
  RemoveServiceRules(this, kLyncServiceRules, StillPublished(stores_));
  stores_ = {};
  SetMediaTypes(false);
  ClearSyncHandler(kLyncClientsEvent, this);
}

uint32_t LyncInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (!StartsWithLyncShareSignature(b, b.read_position)) return kNoMatch;
  return PushProtocolIds<&L::lync_id_, &L::share_id_>(parent, packet, tuple, conn);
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
  PushProtocolUnlessTop(conn, lync_id_);
  tls::ITlsParent* tls = parent ? static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
  lyx::string name;
  if (tls && tls->GetServerName(name) && name.size() >= kSipPoolPrefixLength &&
      murb_memcmp(name.c_str(), kSipPoolPrefix, kSipPoolPrefixLength) == 0)
    conn->app_stack.Push(control_id_, false);
  return kDone;
}

uint32_t LyncInspector::InspectAddressBook(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString uri;
  if (!web || !conn || !web->GetUri(uri) || !IsLyncAddressBookUri(uri)) return kNoMatch;
  PushProtocolAlways(conn, lync_id_);
  return kDone;
}

}  // namespace zorv

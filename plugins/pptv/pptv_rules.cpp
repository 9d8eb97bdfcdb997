// The pptv plug-in's registration, rules and web callbacks.
#include "pptv_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "zorv/flow_string.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv::pptv {

namespace {


using Row = ServiceRule<PptvInspector>;
constexpr auto kPush = ServiceCall<&PptvInspector::PushPptv>;
constexpr auto kPlay = ServiceCall<&PptvInspector::OnPlayApi>;
constexpr auto kJump = ServiceCall<&PptvInspector::OnJumpHost>;

// The service's ten domains (each exact and with "*."), its playback API
// hosts, the jump and live hosts under synacast.com, the video-on-demand
// host under any domain and the web player's host.
const Row kRules[] = {
    {StoreHttp, "Host", "pptv.com", kPush},        {StoreHttp, "Host", "*.pptv.com", kPush},
    {StoreHttp, "Host", "pplive.com", kPush},      {StoreHttp, "Host", "*.pplive.com", kPush},
    {StoreHttp, "Host", "pplive.cn", kPush},       {StoreHttp, "Host", "*.pplive.cn", kPush},
    {StoreHttp, "Host", "pptv.cn", kPush},         {StoreHttp, "Host", "*.pptv.cn", kPush},
    {StoreHttp, "Host", "ppimg.com", kPush},       {StoreHttp, "Host", "*.ppimg.com", kPush},
    {StoreHttp, "Host", "pplive.net", kPush},      {StoreHttp, "Host", "*.pplive.net", kPush},
    {StoreHttp, "Host", "pptvimg.com", kPush},     {StoreHttp, "Host", "*.pptvimg.com", kPush},
    {StoreHttp, "Host", "pptvyun.com", kPush},     {StoreHttp, "Host", "*.pptvyun.com", kPush},
    {StoreHttp, "Host", "ppcdn.com", kPush},       {StoreHttp, "Host", "*.ppcdn.com", kPush},
    {StoreHttp, "Host", "synacast.com", kPush},    {StoreHttp, "Host", "*.synacast.com", kPush},
    {StoreHttp, "Host", "play.api.pptv.com", kPlay},
    {StoreHttp, "Host", "web-play.pptv.com", kPlay},
    {StoreHttp, "Host", "epg.api.pptv.com", kPlay},
    {StoreHttp, "Host", "jump.synacast.com", kJump},
    {StoreHttp, "Host", "live.synacast.com", kJump},
    {StoreHttp, "Host", "vod.pptv.*", kPush},
    {StoreHttp, "GET", "*&agent=ppap", kPush},
    {StoreHttp, "User-Agent", "PPLive-Media-Player*", kPush},
    {StoreHttp, "User-Agent", "PPTViPhone/*", kPush},
    {StoreHttp, "Server", "PPEngine/*", kPush},
    {StoreHttp, "Server", "PPWS/*", kPush},
    {StoreHttp, "Origin", "http://player.pplive.cn", kPush},
    {StoreHttp, "Referer", "http://player.pplive.cn/ikan/*", kPush},
    {StoreHttp, "Referer", "http://player.pplive.cn/vodcore/*", kPush},
    ServiceRuleEnd<PptvInspector>(),
};

IWebParent* WebParent(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

// A header present, not empty, that begins with `prefix`.
bool HeaderBegins(IWebParent* web, const char* name, const char* prefix, uint64_t length) {
  FlowString v;
  return web->GetHeader(name, v) && v.buffer && v.length >= length && v.buffer->Compare(v.start, prefix, length) == 0;
}

bool Followed(const Conn& conn) { return (conn.flags & ConnFlags::Follow) != 0; }

// Waits for the rest of an encoded XML body and hands it to its owner
// whole; gives up when the connection stops delivering.
class XmlBodyReader : public Inspector {
 public:
  XmlBodyReader(PptvInspector* owner, uint64_t start, uint64_t length)
      : owner_(owner), start_(start), length_(length) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    if (!conn || !parent) return kDone;
    FlowBuffer& b = conn->DirectionBuffer();
    if (b.End() >= start_ + length_) {
      owner_->InflateXml(b, start_, start_ + length_);
      return kDone;
    }
    if (b.Begin() > start_ || !b.Sync()) return kDone;
    parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback(this), Inspector::Data);
    return kKeepFollow;
  }

 private:
  lyx::intrusive_ptr<PptvInspector> owner_;
  uint64_t start_;
  uint64_t length_;
};

}  // namespace

bool InitPptvPlugin() {
  RegisterProtocol("PPTV");
  RegisterProtocol("PPTV_P2P");
  return DistributedSyncEvent::RegisterSyncSerialization(PptvInspector::kPeerEvent, &PeerEventWireSize,
                                                         &SerializePeerEvent, &PeerEventMemorySize,
                                                         &DeserializePeerEvent) &&
         DistributedSyncEvent::RegisterSyncSerialization(PptvInspector::kHostEvent, &CopyEventSize,
                                                         &CopyEventPayload, &CopyEventSize, &CopyEventPayload);
}

bool PptvInspector::InitThread() {
  const bool peers = RegisterSyncHandler(kPeerEvent, this, [](void* context, const void* payload, uint32_t size) {
    static_cast<PptvInspector*>(context)->OnPeerEvent(payload, size);
  });
  const bool hosts = peers && RegisterSyncHandler(kHostEvent, this, [](void* context, const void* payload,
                                                                        uint32_t size) {
    static_cast<PptvInspector*>(context)->OnHostEvent(payload, size);
  });
  if (!hosts) {
    ZORV_LOG_WARNING(ZORV_PLACE("pptv::PptvInspector::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
    return false;
  }
  return true;
}

void PptvInspector::Initialize() {
  pptv_id_ = GetProtocolId("PPTV");
  p2p_id_ = GetProtocolId("PPTV_P2P");
  IpPortRuleStore* ports = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  AddPortRule(ports, kTransportUdp, InspectorCallback::Bind<&PptvInspector::InspectUdp6400>(this), kPeerPort);
  AddPortRule(ports, kTransportTcp, InspectorCallback::Bind<&PptvInspector::InspectTcp>(this), 0);
  KeyValueRuleStore* dns = InterfaceBroker::Get<KeyValueRuleStore>(kModuleDns, kIfaceKeyValueRules);
  if (dns)
    dns->AddRule("Name", kPeerServerHost, InspectorCallback::Bind<&PptvInspector::OnServerAnswer>(this),
                 kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
  stores_ = FetchServiceRuleStores();
  stores_.tls = nullptr;
  AddServiceRules(this, kRules, stores_);
}

void PptvInspector::ExitThread() {
  IpPortRuleStore* ports = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  RemovePortRule(ports, kTransportUdp, InspectorCallback::Bind<&PptvInspector::InspectUdp6400>(this), kPeerPort);
  RemovePortRule(ports, kTransportTcp, InspectorCallback::Bind<&PptvInspector::InspectTcp>(this), 0);
  KeyValueRuleStore* dns = InterfaceBroker::Get<KeyValueRuleStore>(kModuleDns, kIfaceKeyValueRules);
  if (dns) dns->RemoveRule("Name", kPeerServerHost, InspectorCallback::Bind<&PptvInspector::OnServerAnswer>(this));
  RemoveServiceRules(this, kRules, StillPublished(stores_));
  stores_ = {};
  ClearSyncHandler(kPeerEvent, this);
  ClearSyncHandler(kHostEvent, this);
}

uint32_t PptvInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t PptvInspector::PushPptv(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, pptv_id_);
  return kDone;
}

uint32_t PptvInspector::OnPlayApi(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  PushPptv(parent, packet, tuple, conn);
  IWebParent* web = WebParent(parent);
  if (!web) return kDone;
  if (conn->GetDirection() == 0) {
    if (!Followed(*conn)) return kDone;
    const InspectorCallback self = InspectorCallback::Bind<&PptvInspector::OnPlayApi>(this);
    if (HeaderBegins(web, "GET", "/crossdomain.xml", 16))
      parent->AddCallback(conn, conn->GetDirection() & 1, self, Inspector::Connection);
    else
      parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, self, Inspector::Data);
    return kKeepFollow;
  }
  if (!HeaderBegins(web, "Content-Type", "text/xml", 8)) return kDone;
  FlowBuffer& b = conn->DirectionBuffer();
  if (HeaderBegins(web, "Content-Encoding", "gzip", 4) || HeaderBegins(web, "Content-Encoding", "deflate", 7)) {
    if (!Followed(*conn)) return kDone;
    // Only a body of a declared, bounded length is buffered.
    FlowString v;
    uint64_t length = 0;
    if (!web->GetHeader("Content-Length", v) || !v.buffer ||
        !ParseFlowUnsigned<uint64_t>(*v.buffer, 10, v.start, v.start + v.length, &length, kMaxXmlBody) ||
        length == 0)
      return kDone;
    const uint64_t start = b.read_position;
    if (b.End() >= start + length) {
      InflateXml(b, start, start + length);
      return kDone;
    }
    lyx::intrusive_ptr<XmlBodyReader> reader(new (kLocalPool) XmlBodyReader(this, start, length));
    if (!reader) {
      ThrowError(kErrorNoMemory);
      return kDone;
    }
    parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback(reader.get()), Inspector::Data);
    return kKeepFollow;
  }
  ParseServerList(b, b.start_offset, b.End());
  return kDone;
}

uint32_t PptvInspector::OnJumpHost(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  PushPptv(parent, packet, tuple, conn);
  IWebParent* web = WebParent(parent);
  if (conn->GetDirection() != 0) {
    if (web && HeaderBegins(web, "Content-Type", "application/xml", 15)) {
      const FlowBuffer& b = conn->DirectionBuffer();
      ParseServerHost(b, b.start_offset, b.End());
    }
    return kDone;
  }
  if (!Followed(*conn) || !parent) return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback::Bind<&PptvInspector::OnJumpHost>(this),
                      Inspector::Data);
  return kKeepFollow;
}

}  // namespace zorv::pptv

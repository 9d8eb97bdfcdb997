// The pptv plug-in's rules and web callbacks.
#include "pptv_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv::pptv {

namespace {

constexpr auto kPush = ServiceCall<&PptvInspector::PushPptv>;
constexpr auto kPlay = ServiceCall<&PptvInspector::OnPlayApi>;
constexpr auto kJump = ServiceCall<&PptvInspector::OnJumpHost>;

}  // namespace

// The tracker's name in DNS answers; the service's ten domains (each exact
// and with "*."), its playback API hosts, the jump and live hosts under
// synacast.com, the video-on-demand host under any domain and the web
// player's host.
const ServiceRule<PptvInspector> PptvInspector::kServiceRules[] = {
    {StoreThird, kDnsNameKey, kPeerServerHost, ServiceCall<&PptvInspector::OnServerAnswer>},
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

namespace {

IWebParent* WebParent(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

// A header present, not empty, that begins with `prefix`.
bool HeaderBegins(IWebParent* web, const char* name, const char* prefix, uint64_t length) {
  FlowString v;
  return web->GetHeader(name, v) && v.buffer && v.length >= length && v.buffer->Compare(v.start, prefix, length) == 0;
}

bool Followed(const Conn& conn) { return (conn.flags & ConnFlags::Follow) != 0; }

// Gathers an encoded XML body piece by piece as the web parser hands it
// over (fixed-length, chunked or read to the close alike) and inflates it
// once it is whole; gives up on a body larger than kMaxXmlBody.
class XmlBodyReader : public Inspector {
 public:
  explicit XmlBodyReader(PptvInspector* owner) : owner_(owner) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    IWebParent* web = WebParent(parent);
    if (!conn || !web || !owner_) return kDone;
    FlowString piece;
    bool more = false;
    if (web->GetBody(conn, piece, more) && !Keep(piece)) return kDone;
    // A body read to the close says it goes on with no piece: it is tried
    // after every piece and waited for while it does not inflate.
    if (!more && owner_->InflateXml(body_, body_.Begin(), body_.End())) return kDone;
    parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback(this), Inspector::DataAfterSync);
    return kKeepFollow;
  }

 private:
  bool Keep(const FlowString& piece) {
    if (piece.length > PptvInspector::kMaxXmlBody - body_.Size()) return false;
    for (uint64_t at = 0; at < piece.length;) {
      const uint8_t* bytes = nullptr;
      uint64_t span = 0;
      if (!piece.GetSpan(at, &bytes, &span) || span == 0) return false;
      if (span > piece.length - at) span = piece.length - at;
      if (!body_.Append(bytes, span)) return false;
      at += span;
    }
    return true;
  }

  lyx::intrusive_ptr<PptvInspector> owner_;
  FlowBuffer body_;
};

}  // namespace

bool PptvInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kPeerEvent, &PeerEventWireSize, &SerializePeerEvent,
                                                         &PeerEventMemorySize, &DeserializePeerEvent) &&
         DistributedSyncEvent::RegisterSyncSerialization(kHostEvent, &CopyEventSize, &CopyEventPayload,
                                                         &CopyEventSize, &CopyEventPayload);
}

uint32_t PptvInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t PptvInspector::PushPptv(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, ProtocolId());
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
  if (HeaderBegins(web, "Content-Encoding", "gzip", 4) || HeaderBegins(web, "Content-Encoding", "deflate", 7)) {
    if (!Followed(*conn)) return kDone;
    lyx::intrusive_ptr<XmlBodyReader> reader(new (kLocalPool) XmlBodyReader(this));
    if (!reader) {
      ThrowError(kErrorNoMemory);
      return kDone;
    }
    parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback(reader.get()), Inspector::DataAfterSync);
    return kKeepFollow;
  }
  const FlowBuffer& b = conn->DirectionBuffer();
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

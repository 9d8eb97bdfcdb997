// The slingbox plug-in's rules, its registration exchange and datagrams.
#include "slingbox_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"
#include "framework/web/web_dpi.h"

namespace zorv {

namespace {

constexpr uint8_t kAnnouncement[13] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kFirstProbe[8] = {0x30, 0x88, 0xD1, 0x02, 0xF4, 0x46, 0x24, 0x8F};
constexpr uint8_t kSecondProbe[8] = {0x30, 0x15, 0x80, 0xC6, 0xCD, 0x11, 0xBD, 0x2E};
// The media marker of the Pragma value.
constexpr uint64_t kMinPragma = 28;
constexpr uint64_t kStreamAt = 22;

using S = SlingboxInspector;
constexpr ServiceCallback<S> kPush = ServiceCall<&S::PushSlingbox>;
constexpr ServiceCallback<S> kWithMedia = ServiceCall<&S::PushWithMedia>;

IWebParent* WebParent(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

}  // namespace

// sling.com is the service's short web domain, slingbox.com, .jp, .com.sv
// and .com.br the device's, slingmedia.com the maker's.
const ServiceRule<SlingboxInspector> SlingboxInspector::kServiceRules[] = {
    {StoreHttp, "Host", "sling.com", kPush},
    {StoreHttp, "Host", "*.sling.com", kPush},
    {StoreHttp, "Host", "slingbox.com", kPush},
    {StoreHttp, "Host", "*.slingbox.com", kPush},
    {StoreHttp, "Host", "slingbox.jp", kPush},
    {StoreHttp, "Host", "*.slingbox.jp", kPush},
    {StoreHttp, "Host", "slingbox.com.sv", kPush},
    {StoreHttp, "Host", "*.slingbox.com.sv", kPush},
    {StoreHttp, "Host", "slingbox.com.br", kPush},
    {StoreHttp, "Host", "*.slingbox.com.br", kPush},
    {StoreHttp, "Host", "slingmedia.com", kWithMedia},
    {StoreHttp, "Host", "*.slingmedia.com", kWithMedia},
    {StoreHttp, "User-Agent", "spm-iphone/*", kWithMedia},
    {StoreHttp, "Pragma", "Sling-*", ServiceCall<&S::InspectPragma>},
    {StoreTls, "Host", "*.sling.com", kPush},
    {StoreTls, "Host", "*.slingbox.com", kPush},
    ServiceRuleEnd<SlingboxInspector>(),
};

uint32_t SlingboxInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t SlingboxInspector::PushSlingbox(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, slingbox_id());
  return kDone;
}

uint32_t SlingboxInspector::PushWithMedia(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushTwoProtocols(conn, slingbox_id(), media_id());
  return kDone;
}

uint32_t SlingboxInspector::InspectTcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                       lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.LastDeliveredOffset();
  if (p >= b.End() || b.End() - p < 8) return kNoMatch;
  const uint64_t t = conn->DirectionBuffer().PacketCount() + conn->OtherBuffer().PacketCount();
  if (t == 1) return conn->GetDirection() == 0 && b.Compare(p, "REG 0000", 8) == 0 ? kMoreData : kNoMatch;
  if (t == 2 && conn->GetDirection() == 1 && b.Compare(p, "ACK 0000", 8) == 0)
    return PushSlingbox(parent, packet, tuple, conn);
  return kNoMatch;
}

uint32_t SlingboxInspector::CheckDatagram(const FlowBuffer& b, uint64_t from, uint64_t n, uint64_t k) {
  if (n == 72 && b.Compare(from, kAnnouncement, sizeof(kAnnouncement)) == 0 && b.At(from + 13) != 0) return kDone;
  if (k == 1) return n >= 8 && b.Compare(from, kFirstProbe, sizeof(kFirstProbe)) == 0 ? kMoreData : kNoMatch;
  if (k == 2) return n == 8 && b.Compare(from, kSecondProbe, sizeof(kSecondProbe)) == 0 ? kDone : kNoMatch;
  return kNoMatch;
}

uint32_t SlingboxInspector::InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                       lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.LastDeliveredOffset();
  const uint64_t n = p < b.End() ? b.End() - p : 0;
  const uint32_t r = CheckDatagram(b, p, n, b.PacketCount());
  return r == kDone ? PushSlingbox(parent, packet, tuple, conn) : r;
}

uint32_t SlingboxInspector::InspectPragma(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParent(parent);
  FlowString v;
  if (web && web->GetHeader("Pragma", v) && v.buffer && v.length >= kMinPragma &&
      v.buffer->Compare(v.start + kStreamAt, "Stream", 6) == 0)
    return PushWithMedia(parent, packet, tuple, conn);
  return PushSlingbox(parent, packet, tuple, conn);
}

}  // namespace zorv

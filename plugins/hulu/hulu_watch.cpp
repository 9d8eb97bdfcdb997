// The watch for a Flash media server's answer on a followed connection:
// armed for the answer of each request of the service's pages, re-armed
// for the next request after a Flash answer that is not the expected XML,
// and ended by an answer naming a server or by any other server's answer.
#include "hulu_inspector.h"

#include "framework/address_text.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "framework/web/web_dpi.h"

namespace zorv {

namespace {

constexpr char kFlashServer[] = "FlashCom/";
constexpr uint64_t kFlashServerLength = 9;
constexpr char kXmlType[] = "application/xml";
constexpr uint64_t kXmlTypeLength = 15;
constexpr char kXmlStart[] = "<?xml";
constexpr char kFcsOpen[] = "<fcs>";
constexpr char kIpOpen[] = "<ip>";
constexpr char kIpClose[] = "</ip>";

}  // namespace

uint32_t HuluInspector::WatchResponse(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !parent || !(conn->flags & ConnFlags::Follow)) return kDone;
  parent->AddCallback(conn, conn->GetDirection() ^ 1, InspectorCallback::Bind<&HuluInspector::OnServerResponse>(this),
                      Inspector::Data);
  return kKeepFollow;
}

uint32_t HuluInspector::CheckRefererLater(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParentOf(parent);
  FlowString referer;
  if (!web || !web->GetHeader("Referer", referer) || referer.length == 0 || !IsSiteReferer(referer)) return kDone;
  PushProtocolId(parent, packet, tuple, conn);
  return WatchResponse(parent, packet, tuple, conn);
}

uint32_t HuluInspector::OnServerResponse(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 1) return kDone;
  IWebParent* web = WebParentOf(parent);
  FlowString server;
  if (!web || !web->GetHeader("Server", server) || server.length < kFlashServerLength ||
      server.Compare(0, kFlashServer, kFlashServerLength) != 0)
    return kDone;
  return ParseFcsResponse(parent, *web, tuple, conn);
}

int HuluInspector::ReadFcsServer(const FlowBuffer& b, uint64_t start, IpAddr& server) {
  const uint64_t end = b.End();
  if (b.Compare(start, kXmlStart, 5) != 0) return 0;
  const uint64_t fcs = b.Find(start + 5, kFcsOpen, 5);
  if (fcs >= end) return 0;
  const uint64_t open = b.Find(fcs, kIpOpen, 4);
  if (open >= end) return 0;
  const uint64_t text = open + 4;
  const uint64_t close = b.Find(text, kIpClose, 5);
  if (close >= end) return -1;
  // Longer text is no address, and is not copied.
  const uint64_t length = close - text;
  if (length == 0 || length > kMaxAddressText) return -1;
  char copy[kMaxAddressText + 1];
  if (!b.Copy(copy, text, length)) return -1;
  copy[length] = 0;
  bool colon = false;
  for (uint64_t i = 0; i < length; ++i) colon = colon || copy[i] == ':';
  const bool parsed = colon ? ParseIpv6Address(server, copy, length) : ParseIpv4Address(server, copy);
  return parsed ? 1 : -1;
}

uint32_t HuluInspector::ParseFcsResponse(ParentDpi* parent, IWebParent& web, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  FlowString type;
  const FlowBuffer& body = conn->buffers[conn->GetDirection() & 1];
  IpAddr server;
  const int found = web.GetHeader("Content-Type", type) && type.length >= kXmlTypeLength &&
                            type.Compare(0, kXmlType, kXmlTypeLength) == 0
                        ? ReadFcsServer(body, body.read_position, server)
                        : 0;
  if (found == 0) {
    // Not the expected answer: the next request is watched again.
    if (!(conn->flags & ConnFlags::Follow)) return kDone;
    parent->AddCallback(conn, conn->GetDirection() ^ 1, InspectorCallback::Bind<&HuluInspector::WatchResponse>(this),
                        Inspector::Connection);
    return kKeepFollow;
  }
  if (found > 0) PostHostPairs(tuple.dst, &server, 1);
  return kDone;
}

}  // namespace zorv

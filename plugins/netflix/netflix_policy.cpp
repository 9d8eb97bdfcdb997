// The browser player's cross-domain policy file: a request for it from a
// player page is the service's, and an answer granting the service's
// subdomains comes from a video server.
#include "netflix_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/parent_dpi.h"
#include "framework/web/web_dpi.h"

namespace zorv::netflix {

namespace {

constexpr char kXmlStart[] = "<?xml";
constexpr uint64_t kXmlStartLength = 5;
constexpr uint64_t kMovieHostStartLength = 13;
constexpr uint64_t kMainDomainSlashLength = 12;
constexpr uint64_t kShortestMovieReferer = 26;

}  // namespace

bool IsPlayerReferer(const FlowString& referer) {
  if (referer.length >= kPlayerPageLength && referer.buffer &&
      referer.buffer->CaseCompare(referer.Offset(0), kPlayerPage, kPlayerPageLength) == 0)
    return true;
  if (referer.length < kShortestMovieReferer) return false;
  if (referer.Compare(0, kMovieHostStart, kMovieHostStartLength) != 0) return false;
  const uint8_t c = referer.At(kMovieHostStartLength);
  uint64_t domain = 0;
  if (c == '.') {
    domain = 14;
  } else if (c >= '1' && c <= '3') {
    if (referer.length == kShortestMovieReferer) return false;
    domain = 15;
  } else {
    return false;
  }
  if (referer.length - domain < kMainDomainSlashLength) return false;
  return referer.Compare(domain, kMainDomainSlash, kMainDomainSlashLength) == 0;
}

uint32_t NetflixInspector::OnPolicyRequest(ParentDpi* parent, PktInfo&, Tuple& tuple,
                                           lyx::intrusive_ptr<Conn>& conn) {
  return CheckPolicy(parent, tuple, conn, kNoMatch);
}

uint32_t NetflixInspector::OnPolicyResponse(ParentDpi* parent, PktInfo&, Tuple& tuple,
                                            lyx::intrusive_ptr<Conn>& conn) {
  return CheckPolicy(parent, tuple, conn, kDone);
}

uint32_t NetflixInspector::CheckPolicy(ParentDpi* parent, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                                       uint32_t no_match) {
  if (!conn) return no_match;
  const uint8_t direction = conn->GetDirection();
  if (direction == 0) {
    IWebParent* web = WebParentOf(parent);
    FlowString referer;
    if (!web || !web->GetHeader("Referer", referer) || !IsPlayerReferer(referer)) return kMoreData;
    PushProtocolUnlessTop(conn, protocol_id(kNetflix));
    // The answer is read only on a connection followed after it is named.
    if (!(conn->flags & ConnFlags::Follow)) return kDone;
    parent->AddCallback(conn, direction ^ 1, InspectorCallback::Bind<&NetflixInspector::OnPolicyResponse>(this),
                        Inspector::Data);
    return kKeep;
  }
  // The answer's body starts at the parser's position in that direction.
  const FlowBuffer& body = conn->buffers[direction & 1];
  const uint64_t start = body.read_position;
  if (body.Compare(start, kXmlStart, kXmlStartLength) != 0) return no_match;
  if (body.Find(start + kXmlStartLength, kPolicyGrant, kPolicyGrantLength) >= body.End()) return no_match;
  PostVideoServer(tuple.src);
  PushProtocolUnlessTop(conn, protocol_id(kNetflix));
  conn->app_stack.Push(protocol_id(kVideo), false);
  return kDone;
}

}  // namespace zorv::netflix

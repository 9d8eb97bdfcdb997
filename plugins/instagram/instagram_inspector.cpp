#include "instagram_inspector.h"

#include "framework/module_ids.h"
#include "framework/web/web_dpi.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"

namespace zorv {

namespace {

constexpr char kImageType[] = "image/";
constexpr char kVideoType[] = "video/";
// Both prefixes are this long; a shorter value names no kind.
constexpr uint64_t kTypePrefixLength = sizeof(kImageType) - 1;

}  // namespace

uint32_t InstagramInspector::MediaOf(const FlowString& content_type) {
  if (content_type.length < kTypePrefixLength) return kNone;
  if (content_type.Compare(0, kImageType, kTypePrefixLength) == 0) return kImage;
  if (content_type.Compare(0, kVideoType, kTypePrefixLength) == 0) return kVideo;
  return kNone;
}

uint32_t InstagramInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  Accept(*conn, kInstagram);
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web) return kDone;
  const uint32_t direction = conn->GetDirection() & 1;
  if (web->IsResponse(direction) != 1) {
    parent->AddCallback(conn, direction ^ 1, InspectorCallback(static_cast<Inspector*>(this)), Inspector::Data);
    return kKeep;
  }
  FlowString type;
  if (!web->GetHeader("Content-Type", type)) return kDone;
  const uint32_t media = MediaOf(type);
  if (media != kNone) conn->app_stack.Push(protocol_id(media), false);
  return kDone;
}

}  // namespace zorv

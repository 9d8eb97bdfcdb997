#include "twitpic_inspector.h"

#include "framework/module_ids.h"
#include "framework/web/web_dpi.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"

namespace zorv {

namespace {

constexpr uint64_t kFolderLength = sizeof(TwitpicInspector::kFolder) - 1;

}  // namespace

bool TwitpicInspector::IsServiceObject(const FlowString& uri) {
  return uri.length >= kFolderLength && uri.Compare(0, kFolder, kFolderLength) == 0;
}

uint32_t TwitpicInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return AppendProtocolId(parent, packet, tuple, conn);
}

uint32_t TwitpicInspector::InspectStorage(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString uri;
  if (!conn || !web || !web->GetUri(uri) || !IsServiceObject(uri)) return kNoMatch;
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

}  // namespace zorv

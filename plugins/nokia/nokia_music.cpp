// The music client's User-Agent.
#include "nokia_inspector.h"

#include "framework/web/web_dpi.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kMaker[] = "Nokia";
constexpr uint64_t kMakerLength = sizeof kMaker - 1;
// The product token's first characters are not searched.
constexpr uint64_t kSearchFrom = 6;

}  // namespace

uint32_t NokiaInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

bool NokiaInspector::IsMusicClientAgent(const FlowString& agent) {
  if (!agent.buffer || agent.length < kSearchFrom + kMakerLength) return false;
  const uint64_t at = agent.Find(kSearchFrom, kMaker, kMakerLength);
  return at <= agent.length - kMakerLength;
}

uint32_t NokiaInspector::InspectMusicClient(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString agent;
  if (!web || !conn || !web->GetHeader("User-Agent", agent)) return kNoMatch;
  if (!IsMusicClientAgent(agent)) return kNoMatch;
  conn->app_stack.Push(protocol_id(kMusic), true);
  return kDone;
}

}  // namespace zorv

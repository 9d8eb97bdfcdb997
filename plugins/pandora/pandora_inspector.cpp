#include "pandora_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "zorv/key_value_rule_store.h"
#include "framework/rule_helpers.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kAudioStart[] = "audio-";
constexpr uint64_t kAudioStartLength = 6;
constexpr char kCdnMark[] = "cdn";
// "cdn" then the dot and the 11-character domain.
constexpr uint64_t kCdnFromEnd = 15;

KeyValueRuleStore* HttpRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }

}  // namespace

bool PandoraInspector::OnInitPlugin() { return RegisterRefererEventSerialization(kRefererEvent); }

// No row of the table can name the Referer rule's callback: it is the
// AutoReferer, an inspector of its own.
void PandoraInspector::OnBind() {
  lyx::intrusive_ptr<AutoReferer> referer(new (kLocalPool) AutoReferer(kRefererEvent, kRefererDepth, kRefererSeconds,
                                                                       protocol_id(kPandora)));
  if (!referer) ThrowError(kErrorNoMemory);
  referer_ = referer;
  http_ = HttpRules();
  if (http_ && referer_) AddKeyValueRule(http_, "Referer", kSiteReferer, referer_.get());
}

void PandoraInspector::OnUnbind() {
  // Stores that ended (or changed) since the bind hold none of the rules.
  if (http_ && http_ == HttpRules() && referer_) RemoveKeyValueRule(http_, "Referer", kSiteReferer, referer_.get());
  http_ = nullptr;
}

uint32_t PandoraInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

bool PandoraInspector::IsAudioHost(const FlowString& host) {
  if (host.length >= kAudioStartLength && host.Compare(0, kAudioStart, kAudioStartLength) == 0) return true;
  return host.length >= kCdnFromEnd && host.Compare(host.length - kCdnFromEnd, kCdnMark, 3) == 0;
}

uint32_t PandoraInspector::OnHost(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id(kPandora));
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString host;
  if (!conn || !web || !web->GetHeader("Host", host)) return kDone;
  if (IsAudioHost(host)) conn->app_stack.Push(protocol_id(kAudio), false);
  return kDone;
}

}  // namespace zorv

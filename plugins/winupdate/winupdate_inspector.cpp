#include "winupdate_inspector.h"

#include "zorv/conn.h"
#include "zorv/parent_dpi.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr const char* kAgentKey = "User-Agent";
constexpr const char* kHostKey = "Host";
constexpr char kAutoUpdate[] = "Microsoft AutoUpdate";
constexpr uint64_t kAutoUpdateLength = sizeof(kAutoUpdate) - 1;

using W = WinUpdateInspector;
constexpr auto kPush = ServiceCallOf<W, &W::PushProtocolId>;
constexpr auto kVendorHost = ServiceCall<&W::OnVendorHost>;

}  // namespace

const char kVendorDomain[] = "microsoft.com";
const char kUpdateServiceDomain[] = "windowsupdate.com";
const char kUpdateSubdomain[] = "update.microsoft.com";

const ServiceRule<WinUpdateInspector> WinUpdateInspector::kServiceRules[] = {
    {StoreHttp, kAgentKey, "Windows-Update-Agent", kPush},
    {StoreHttp, kHostKey, "*.microsoft.com", kVendorHost, kPriorityWeak},
    {StoreHttp, kHostKey, "*.windowsupdate.com", kPush},
    {StoreHttp, kHostKey, kUpdateServiceDomain, kPush},
    {StoreHttp, kHostKey, "*.update.microsoft.com", kPush},
    {StoreHttp, kHostKey, kUpdateSubdomain, kPush},
    {StoreTls, kHostKey, "*.update.microsoft.com", kPush},
    {StoreTls, kHostKey, kUpdateSubdomain, kPush},
    ServiceRuleEnd<WinUpdateInspector>(),
};

uint32_t WinUpdateInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t WinUpdateInspector::OnVendorHost(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString agent;
  if (!web || !web->GetHeader(kAgentKey, agent) || !agent.buffer) return kNoMatch;
  if (agent.length < kAutoUpdateLength) return kNoMatch;
  // Find answers the buffer's end when the text is not there, which may lie
  // before the end of a value that is not wholly buffered.
  const uint64_t end = agent.start + agent.length;
  const uint64_t at = agent.buffer->Find(agent.start, kAutoUpdate, kAutoUpdateLength, end);
  if (at >= end || at >= agent.buffer->End()) return kNoMatch;
  return PushProtocolId(parent, packet, tuple, conn);
}

}  // namespace zorv

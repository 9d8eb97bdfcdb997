#include "odnoklassniki_inspector.h"

#include "framework/learnt_address.h"
#include "framework/module_ids.h"
#include "framework/sync_serializers.h"
#include "framework/web/web_dpi.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/sync_events.h"

namespace zorv {

namespace {

constexpr uint64_t kRedirectPathLength = sizeof(OdnoklassnikiInspector::kRedirectPath) - 1;
constexpr char kHttpScheme[] = "http://";
constexpr uint64_t kHttpSchemeLength = sizeof(kHttpScheme) - 1;
// "http://", seven characters of address, "/".
constexpr uint64_t kShortestLocation = kHttpSchemeLength + 7 + 1;
constexpr uint32_t kFound = 302;

IWebParent* WebParentOf(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

bool StatusIs(IWebParent& web, uint32_t code) {
  FlowString status;
  uint16_t value = 0;
  return web.GetStatusCode(status) && status.ToUInt16(0, &value) && value == code;
}

}  // namespace

bool OdnoklassnikiInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kServerEvent, &CopyEventSize, &CopyEventPayload,
                                                         &CopyEventSize, &CopyEventPayload);
}

bool OdnoklassnikiInspector::IsServerText(const char* text, uint64_t length) {
  IpAddr address;
  // A dotted quad only: the text becomes a literal Host pattern.
  return text && length <= kMaxAddressText && ParseAddressLiteral(text, length, address) && address.IsV4() &&
         IsLearnableAddress(address);
}

bool OdnoklassnikiInspector::ParseLocationAddress(const FlowString& location, char* out, uint64_t* length) {
  *length = 0;
  out[0] = 0;
  if (location.length < kShortestLocation || location.Compare(0, kHttpScheme, kHttpSchemeLength) != 0) return false;
  const uint64_t slash = location.Find(kHttpSchemeLength, static_cast<uint8_t>('/'));
  if (slash >= location.length) return false;
  const uint64_t n = slash - kHttpSchemeLength;
  if (n == 0 || n > kMaxAddressText || !location.Copy(out, kHttpSchemeLength, n)) return false;
  out[n] = 0;
  if (!IsServerText(out, n)) {
    out[0] = 0;
    return false;
  }
  *length = n;
  return true;
}

uint32_t OdnoklassnikiInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParentOf(parent);
  if (!web || !conn) return kNoMatch;
  AppendProtocolId(parent, packet, tuple, conn);
  FlowString uri;
  if (!web->GetUri(uri) || uri.length < kRedirectPathLength ||
      uri.Compare(0, kRedirectPath, kRedirectPathLength) != 0)
    return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1,
                      InspectorCallback::Bind<&OdnoklassnikiInspector::InspectResponse>(this), Inspector::Data);
  return (conn->flags & ConnFlags::Follow) ? kKeepFollow : kDone;
}

uint32_t OdnoklassnikiInspector::InspectResponse(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IWebParent* web = WebParentOf(parent);
  FlowString location;
  if (!web || !StatusIs(*web, kFound) || !web->GetHeader("Location", location)) return kDone;
  char text[kMaxAddressText + 1];
  uint64_t length = 0;
  if (ParseLocationAddress(location, text, &length)) PostSyncEvent(kServerEvent, text, static_cast<uint32_t>(length));
  return kDone;
}

bool OdnoklassnikiInspector::OnServerEvent(const void* payload, uint32_t size) {
  KeyValueRuleStore* rules = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  // Checked again here: the payload may come from another engine instance.
  const char* text = static_cast<const char*>(payload);
  if (!rules || !IsServerText(text, size)) return false;
  const lyx::string host(text, size);
  if (host.size() != size) return false;
  return rules->AddRule("Host", host, InspectorCallback::Bind<&OdnoklassnikiInspector::PushProtocolId>(this),
                        kPriorityDefault, kServerEvent, kLearntSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv

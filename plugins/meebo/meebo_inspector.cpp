#include "meebo_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "zorv/murb_c.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"
#include "meebo_ids.h"

namespace zorv {
namespace {

const char kNetworkMarker[] = "&network=";
const char kShortMarker[] = "?n=";

// Where the network name starts in the Referer value: after "&network=",
// else after "?n="; the value's length when neither is there.
uint64_t NetworkStart(const FlowString& referer) {
  uint64_t at = referer.Find(0, kNetworkMarker, sizeof kNetworkMarker - 1);
  if (at < referer.length) return at + sizeof kNetworkMarker - 1;
  at = referer.Find(0, kShortMarker, sizeof kShortMarker - 1);
  if (at < referer.length) return at + sizeof kShortMarker - 1;
  return referer.length;
}

}  // namespace

bool NetworkNameLess::operator()(const lyx::string& a, const lyx::string& b) const {
  const uint64_t n = a.size() < b.size() ? a.size() : b.size();
  const int c = n ? murb_memcmp(a.c_str(), b.c_str(), n) : 0;
  return c < 0 || (c == 0 && a.size() < b.size());
}

bool MeeboInspector::RegisterInterfaces() {
  return InterfaceBroker::RegisterInterface(kModuleMeebo, kIfaceMeeboApps, static_cast<IRegisterMeeboApp*>(this));
}

void MeeboInspector::OnUnbind() {
  InterfaceBroker::UnregisterInterface(kModuleMeebo, kIfaceMeeboApps, static_cast<IRegisterMeeboApp*>(this));
}

uint32_t MeeboInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t MeeboInspector::PushMeebo(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn && protocol_id() != 0) conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

uint32_t MeeboInspector::InspectReferer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  if (protocol_id() != 0) conn->app_stack.PushUnlessTop(protocol_id());
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString referer;
  if (!web || !web->GetHeader("Referer", referer) || !referer.Buffered()) return kDone;
  const uint64_t start = NetworkStart(referer);
  if (start >= referer.length) return kDone;
  uint64_t end = referer.Find(start, "\r\n", 2);
  if (end > referer.length) end = referer.length;
  const uint64_t length = end - start;
  if (length > kMaxNetworkName) return kDone;
  char name[kMaxNetworkName];
  if (length && !referer.Copy(name, start, length)) return kDone;
  const int32_t app = Lookup(lyx::string(name, length));
  if (app != 0) conn->app_stack.Push(app, true);
  return kDone;
}

int32_t MeeboInspector::Lookup(const lyx::string& name) const {
  auto* node = apps_.find(name);
  return node ? node->value.second : 0;
}

bool MeeboInspector::Register(const char* name, int32_t protocol_id) {
  if (!name) return false;
  lyx::string key(name);
  if (apps_.find(key)) return false;
  return apps_.insert({key, protocol_id}) != nullptr;
}

void MeeboInspector::Unregister(const char* name) {
  if (!name) return;
  if (auto* node = apps_.find(lyx::string(name))) apps_.erase(node);
}

}  // namespace zorv

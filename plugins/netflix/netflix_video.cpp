// Video evidence in a transaction and the servers learnt from it.
#include "netflix_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/key_value_rule_store.h"
#include "framework/learnt_address.h"
#include "zorv/murb_c.h"
#include "zorv/sync_events.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv::netflix {

namespace {

struct Extension {
  const char* text;
  uint64_t length;
};
// Tried in this order.
constexpr Extension kVideoExtensions[] = {{".ismv", 5}, {".isma", 5}, {".aac", 4}, {".ts.prdy", 8},
                                          {".ac3", 4},  {".wma", 4},  {".wmv", 4}};

constexpr char kServerStart[] = "nginx";
constexpr char kReceiveScale[] = "rcv_wscale=";
constexpr uint64_t kReceiveScaleLength = 11;
// Where the search for the ';' before the receive scale starts.
constexpr uint64_t kScaleSearchStart = 11;

// The answer headers of the service's video servers.
bool IsVideoServerAnswer(IWebParent& web) {
  FlowString value;
  if (!web.GetHeader("Server", value) || value.length < 5 || value.Compare(0, kServerStart, 5) != 0) return false;
  if (!web.GetHeader("Access-Control-Allow-Origin", value)) return false;
  if (!web.GetHeader("X-TCP-Info", value)) return false;
  const uint64_t semicolon = value.Find(kScaleSearchStart, ';');
  if (semicolon >= value.length) return false;
  const uint64_t rest = semicolon + 1;
  if (value.length - rest < kReceiveScaleLength) return false;
  return value.Compare(rest, kReceiveScale, kReceiveScaleLength) == 0;
}

}  // namespace

bool IsVideoUri(const FlowString& uri) {
  const uint64_t dot = uri.Find(0, '.');
  if (dot + 7 >= uri.length) return false;
  for (const Extension& e : kVideoExtensions)
    if (uri.Compare(dot, e.text, e.length) == 0) return true;
  return false;
}

void WriteServerText(const IpAddr& a, char (&out)[40]) {
  if (a.IsV4() && a.V4() != 0) {
    const uint32_t v = a.V4();
    murb_snprintf(out, sizeof out, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return;
  }
  unsigned g[8];
  for (int i = 0; i < 4; ++i) {
    g[i] = static_cast<unsigned>((a.hi >> (48 - 16 * i)) & 0xFFFF);
    g[4 + i] = static_cast<unsigned>((a.lo >> (48 - 16 * i)) & 0xFFFF);
  }
  murb_snprintf(out, sizeof out, "%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x", g[0], g[1], g[2], g[3], g[4], g[5], g[6],
                g[7]);
}

uint32_t NetflixInspector::CheckVideoTransaction(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                 lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParentOf(parent);
  if (!web || !conn) return kNoMatch;
  if (!web->IsResponse(conn->GetDirection())) {
    FlowString uri;
    if (!web->GetUri(uri) || !IsVideoUri(uri)) return kNoMatch;
    PostVideoServer(tuple.dst);
    return PushProtocolIds(parent, packet, tuple, conn);
  }
  if (!IsVideoServerAnswer(*web)) return kNoMatch;
  PostVideoServer(tuple.src);
  return PushProtocolIds(parent, packet, tuple, conn);
}

bool NetflixInspector::PostVideoServer(const IpAddr& server) {
  // An address that is not one server would make a rule for every host
  // writing it.
  if (!IsLearnableAddress(server)) return false;
  return PostSyncEvent(kVideoServerEvent, &server, sizeof server);
}

void NetflixInspector::AddVideoServerRule(const void* payload, uint32_t size) {
  if (!payload || size != sizeof(IpAddr)) return;
  IpAddr server;
  murb_memcpy(&server, payload, sizeof server);
  if (!IsLearnableAddress(server)) return;
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (!http) return;
  char text[40];
  WriteServerText(server, text);
  http->AddRule("Host", text, InspectorCallback::Bind<&NetflixInspector::OnLearntServer>(this), kPriorityWeak,
                kVideoServerEvent, kVideoServerSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv::netflix

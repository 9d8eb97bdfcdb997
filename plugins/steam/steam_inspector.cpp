#include "steam_inspector.h"

#include "framework/packet_view.h"
#include "framework/rule_helpers.h"
#include "framework/web/web_dpi.h"
#include "zorv/app_stack.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"

namespace zorv {

namespace {

// TCP openings of the download protocol: a client's four-byte hello that
// waits for the server's answer, and a request that names it at once.
constexpr uint8_t kHelloA[] = {0x00, 0x00, 0x00, 0x07};
constexpr uint8_t kHelloB[] = {0x00, 0x00, 0x00, 0x02};
constexpr uint8_t kHelloC[] = {0x00, 0x00, 0x00, 0x03};
constexpr uint8_t kDownloadRequest[] = {0x00, 0x00, 0x00, 0x00, 0x04};
constexpr uint8_t kDownloadAccepted = 0x01;
// The server greeting of a VT01 connection.
constexpr uint8_t kTunnelGreeting[] = {0x1C, 0x00, 0x00, 0x00, 'V', 'T', '0', '1'};

constexpr char kDatagramVersion[] = "VS01";
constexpr uint8_t kShortExchange[] = {0x05, 0x01};
constexpr uint64_t kShortExchangeLength = 5;
// Connectionless game-server packets start with four 0xFF bytes.
constexpr uint8_t kConnectionless[] = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr char kEngineQuery[] = "TSource Engine Query";
constexpr char kConnect[] = "qconnect";
// The master server's list query: 31 FF, then filters holding \gamedir\.
constexpr uint8_t kListQuery[] = {0x31, 0xFF};
constexpr char kGameDirFilter[] = "\\gamedir\\";
constexpr uint64_t kListQueryMinimum = 20;
constexpr uint64_t kListFiltersFrom = 12;

template <size_t N>
constexpr uint64_t TextLength(const char (&)[N]) {
  return N - 1;
}

// The download ports' rule: a port range, any address, static.
void DownloadRule(IpPortRuleStore* store, const InspectorCallback& callback, bool add) {
  if (!store) return;
  InspectorCallback cb = callback;
  uint8_t transport = kTransportTcp;
  uint16_t low = SteamInspector::kDownloadPortLow;
  uint16_t high = SteamInspector::kDownloadPortHigh;
  IpAddr any;
  IpAddr any_last;
  if (add)
    store->AddRule(transport, cb, low, high, any, any_last, SyncEventId::None, 0, kExpiryFixed, kPriorityDefault);
  else
    store->RemoveRule(transport, cb, low, high, any, any_last);
}

}  // namespace

uint32_t SteamInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kDone; }

void SteamInspector::OnBind() {
  download_rules_ = PublishedIpPortRules();
  DownloadRule(download_rules_, InspectorCallback::Bind<&SteamInspector::InspectTcp>(this), true);
}

void SteamInspector::OnUnbind() {
  if (download_rules_ && download_rules_ == PublishedIpPortRules())
    DownloadRule(download_rules_, InspectorCallback::Bind<&SteamInspector::InspectTcp>(this), false);
  download_rules_ = nullptr;
}

uint32_t SteamInspector::PushPair(Conn& conn, uint32_t second) {
  conn.app_stack.Push(protocol_id(kSteam), true);
  conn.app_stack.Push(protocol_id(second), false);
  return kDone;
}

uint32_t SteamInspector::PushCommunity(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  conn->app_stack.PushUnlessTop(protocol_id(kSteam));
  conn->app_stack.Push(protocol_id(kCommunity), false);
  return kDone;
}

uint32_t SteamInspector::ClassifyWebClient(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  conn->app_stack.PushUnlessTop(protocol_id(kSteam));
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString agent;
  if (!web || !web->GetHeader("User-Agent", agent)) return kDone;
  static constexpr char kValve[] = "Valve";
  static constexpr char kHalf[] = "Half";
  if (agent.Find(0, kValve, TextLength(kValve)) < agent.length)
    conn->app_stack.Push(protocol_id(kClient), false);
  else if (agent.length >= TextLength(kHalf) && agent.Compare(0, kHalf, TextLength(kHalf)) == 0)
    conn->app_stack.Push(protocol_id(kGame), false);
  return kDone;
}

uint32_t SteamInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadPacketView(*conn);
  if (v.theirs > 0) {
    if (v.direction == 1 && v.size > 0 && v.At(0) == kDownloadAccepted) return PushPair(*conn, kDownload);
    return kNoMatch;
  }
  if (v.direction == 1) {
    if (v.Equals(0, kTunnelGreeting, sizeof kTunnelGreeting)) return PushPair(*conn, kCommunity);
    return kNoMatch;
  }
  if (v.size == sizeof kHelloA &&
      (v.Equals(0, kHelloA, sizeof kHelloA) || v.Equals(0, kHelloB, sizeof kHelloB) ||
       v.Equals(0, kHelloC, sizeof kHelloC)))
    return kMoreData;
  if (v.Equals(0, kDownloadRequest, sizeof kDownloadRequest)) return PushPair(*conn, kDownload);
  return kNoMatch;
}

uint32_t SteamInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.size <= sizeof kConnectionless) return kNoMatch;
  const bool connectionless = v.Equals(0, kConnectionless, sizeof kConnectionless);
  const bool short_exchange = v.size == kShortExchangeLength && v.Equals(0, kShortExchange, sizeof kShortExchange);
  if (v.theirs > 0) {
    if (connectionless) return PushPair(*conn, kGame);
    if (short_exchange) return PushPair(*conn, kCommunity);
    return kNoMatch;
  }
  if (v.Equals(0, kDatagramVersion, TextLength(kDatagramVersion))) return PushPair(*conn, kCommunity);
  if (short_exchange) return kMoreData;
  if (connectionless) {
    if (v.Equals(4, kEngineQuery, TextLength(kEngineQuery))) return PushPair(*conn, kGame);
    if (v.Equals(4, kConnect, TextLength(kConnect))) return kMoreData;
    return kNoMatch;
  }
  if (v.size > kListQueryMinimum && v.Equals(0, kListQuery, sizeof kListQuery)) {
    const uint64_t end = v.start + v.size;
    if (v.data->Find(v.start + kListFiltersFrom, kGameDirFilter, TextLength(kGameDirFilter), end) < end)
      return PushPair(*conn, kGame);
  }
  return kNoMatch;
}

}  // namespace zorv

// The hulu plug-in's thread instance: names the video service's web and
// TLS traffic HULU, requests to the delivery networks that serve its pages
// with the network's name and HULU, and teaches the RTMP plug-in which
// media servers a client will stream from: a Flash media server's XML
// answer naming a server in an <ip> element, and the DNS answers for the
// streaming host.  Each finding is replicated to every worker
// (kHuluHostPairsEvent: the client, then the servers), where the (client,
// server) pairs are registered with rtmp's host-pair registry under HULU.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/module_ids.h"
#include "zorv/inspector.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "hulu_ids.h"

namespace zorv {

class FlowBuffer;
struct FlowString;
class IWebParent;

class HuluInspector : public DeclaredPlugin<HuluInspector> {
 public:
  static constexpr const char* kProtocols[] = {"HULU"};
  static constexpr SyncEventId kPairEvent = kHuluHostPairsEvent;
  // The longest text between <ip> and </ip> that is read as an address
  // (an IPv6 address with an IPv4 tail is at most 45 characters).
  static constexpr uint64_t kMaxAddressText = 45;

  HuluInspector() = default;
  ~HuluInspector() override = default;

  // The serialisation of kPairEvent between engine instances.
  static bool OnInitPlugin();
  // The names of the delivery networks, which their own plug-ins register.
  void OnBind();

  // The Referer rule's member: HULU, then the media server's answer is
  // watched.
  InspectFn Inspect;
  InspectFn PushProtocolId;
  InspectFn OnLimelightHost;
  InspectFn OnAkamaiHost;
  InspectFn OnLevel3Host;
  // A DNS answer for the streaming host: its servers for the asking
  // client; always kNoMatch.
  InspectFn OnDnsAnswer;
  // Callbacks left with the web parser.
  InspectFn CheckRefererLater;
  InspectFn WatchResponse;
  InspectFn OnServerResponse;

  // The web and TLS rules, then the streaming host's rule in the DNS name
  // rule store (the third).
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  static const ServiceRule<HuluInspector> kServiceRules[];

  // The server named between <ip> and </ip> of a Flash media server's
  // answer body starting at `start`: 1 and `server` when one is there, 0
  // when the body is not the expected XML, -1 when it is but names no
  // server that can be read.
  static int ReadFcsServer(const FlowBuffer& body, uint64_t start, IpAddr& server);

  // Whether a Referer value is a page of the service's www host.
  static bool IsSiteReferer(const FlowString& referer);
  // The web parser behind a rule's parent; null for any other parent.
  static IWebParent* WebParentOf(ParentDpi* parent);

  // Posts kPairEvent for every learnable server among `servers`; false
  // when none is or nothing could be posted.
  static bool PostHostPairs(const IpAddr& client, const IpAddr* servers, uint64_t count);
  // kPairEvent on every worker thread: one registered pair per server.
  void OnSyncEvent(const void* payload, uint32_t size);
  static constexpr EventRow<HuluInspector> kEvents[] = {{kPairEvent, EventCall<&HuluInspector::OnSyncEvent>}};
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("HuluInspector::InitThread");

  int32_t hulu_id() const { return protocol_id(); }

 private:
  uint32_t CheckCdnRequest(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, int32_t cdn_id);
  uint32_t ParseFcsResponse(ParentDpi* parent, IWebParent& web, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t limelight_id_ = 0;
  int32_t akamai_id_ = 0;
  int32_t level3_id_ = 0;
};

}  // namespace zorv

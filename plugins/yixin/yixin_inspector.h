// The yixin plug-in's thread instance: names the Yixin messenger's HTTP
// requests by Host, URL, header and User-Agent rules and its TLS
// connections by server name, learns the messaging server that the
// location server's JSON reply names (kYixinServersEvent: later TCP
// connections to it are YIXIN from their first packet) and the literal IPv4
// Host that the messenger's own User-Agent addresses (kYixinHostsEvent:
// later requests to that Host are YIXIN whatever their User-Agent).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "yixin_ids.h"

namespace zorv {

class FlowBuffer;

class YixinInspector : public DeclaredPlugin<YixinInspector> {
 public:
  static constexpr const char* kProtocols[] = {"YIXIN"};
  static constexpr SyncEventId kServerEvent = kYixinServersEvent;
  static constexpr SyncEventId kHostEvent = kYixinHostsEvent;
  static constexpr uint32_t kLearntSeconds = 60;
  // The service's hosts.
  static constexpr const char* kDomain = "yixin.im";
  static constexpr const char* kLocationHost = "lbs.yixin.im";
  static constexpr const char* kDownloadHost = "yixin.dl.126.net";
  // The longest Host a learnt rule takes: "255.255.255.255:65535".
  static constexpr uint64_t kMaxLearntHost = 21;
  // The longest link text read from a location reply (a bracketed IPv6
  // address with a port).
  static constexpr uint64_t kMaxLink = 47;

  YixinInspector() = default;
  ~YixinInspector() override = default;

  // The serializations of kServerEvent and kHostEvent.
  static bool OnInitPlugin();

  // Not a rule callback of this plug-in.
  InspectFn Inspect;
  // YIXIN unless it is the top already; kDone.
  InspectFn PushYixin;
  // "Expect: 100-continue": a POST to "/nos/upload?uid=...&sid=...&resourceType=...".
  InspectFn InspectUpload;
  // A request to the location server: YIXIN, and its reply is read when
  // the connection is followed.
  InspectFn InspectServerListRequest;
  // The location reply: the first entry of its "link" list is learnt.
  InspectFn InspectServerListReply;
  // The messenger's User-Agent: a Host that is an IPv4 address (with an
  // optional port) is learnt.
  InspectFn InspectUserAgent;

  void PostServer(const IpAddr& address, uint16_t port);
  void PostHost(const char* text, uint64_t length);
  // The handlers of kServerEvent and kHostEvent on every worker thread.
  void OnServerEvent(const void* payload, uint32_t size);
  void OnHostEvent(const void* payload, uint32_t size);

  // The HTTP and TLS rules.  The service's name in Chinese, percent-encoded
  // and as raw UTF-8.
  static constexpr auto kPush = ServiceCall<&YixinInspector::PushYixin>;
  static constexpr ServiceRule<YixinInspector> kServiceRules[] = {
      {StoreHttp, "Host", kDownloadHost, kPush, kPriorityDefault},
      {StoreHttp, "Host", kLocationHost, ServiceCall<&YixinInspector::InspectServerListRequest>, kPriorityWeak},
      {StoreHttp | AlsoSubdomains, "Host", kDomain, kPush, kPriorityDefault},
      {StoreHttp, "GET", "/yixinpublic/*", kPush, kPriorityWeak},
      {StoreHttp, "Expect", "100-continue", ServiceCall<&YixinInspector::InspectUpload>, kPriorityWeak},
      {StoreHttp, "YX-PN", "*", kPush, kPriorityWeak},
      {StoreHttp, "User-Agent", "yixin_*", ServiceCall<&YixinInspector::InspectUserAgent>, kPriorityWeak},
      {StoreHttp, "User-Agent", "YIXIN-*", ServiceCall<&YixinInspector::InspectUserAgent>, kPriorityWeak},
      {StoreHttp, "User-Agent", "%E6%98%93%E4%BF%A1*", kPush, kPriorityWeak},
      {StoreHttp, "User-Agent", "\xE6\x98\x93\xE4\xBF\xA1*", kPush, kPriorityWeak},
      {StoreTls, "Host", "*.yixin.im", kPush, kPriorityDefault},
      ServiceRuleEnd<YixinInspector>(),
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("YixinInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Yixin sync event";
  static constexpr EventRow<YixinInspector> kEvents[] = {
      {kServerEvent, EventCall<&YixinInspector::OnServerEvent>},
      {kHostEvent, EventCall<&YixinInspector::OnHostEvent>},
  };

  // Whether a Host value is a dotted-quad IPv4 address, optionally with
  // ":" and a port of 1 to 65535, and nothing else: only such text becomes
  // a learnt Host pattern.
  static bool IsLearnableHost(const char* text, uint64_t length);
  // The first entry of the JSON "link" list in [from, to) of the buffer;
  // false when there is none or it is no address with a non-zero port.
  static bool ReadFirstLink(const FlowBuffer& b, uint64_t from, uint64_t to, IpAddr& address, uint16_t& port);

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv

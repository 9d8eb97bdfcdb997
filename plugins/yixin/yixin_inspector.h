// The yixin plug-in's thread instance: names the Yixin messenger's HTTP
// requests by Host, URL, header and User-Agent rules and its TLS
// connections by server name, learns the messaging server that the
// location server's JSON reply names (event 91: later TCP connections to it
// are YIXIN from their first packet) and the literal IPv4 Host that the
// messenger's own User-Agent addresses (event 92: later requests to that
// Host are YIXIN whatever their User-Agent).
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "yixin_ids.h"

namespace zorv {

class FlowBuffer;

class YixinInspector : public Inspector, public PluginImpl<YixinInspector> {
 public:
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

  // Registers the handlers of events 91 and 92.
  bool InitThread();
  // The HTTP and TLS rules.
  void Initialize();
  void ExitThread();

  // Not a rule callback of this plug-in.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // YIXIN unless it is the top already; 0x80.
  uint32_t PushYixin(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // "Expect: 100-continue": a POST to "/nos/upload?uid=...&sid=...&resourceType=...".
  uint32_t InspectUpload(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // A request to the location server: YIXIN, and its reply is read when
  // the connection is followed.
  uint32_t InspectServerListRequest(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                    lyx::intrusive_ptr<Conn>& conn);
  // The location reply: the first entry of its "link" list is learnt.
  uint32_t InspectServerListReply(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The messenger's User-Agent: a Host that is an IPv4 address (with an
  // optional port) is learnt.
  uint32_t InspectUserAgent(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  void PostServer(const IpAddr& address, uint16_t port);
  void PostHost(const char* text, uint64_t length);
  // The handlers of events 91 and 92 on every worker thread.
  void OnServerEvent(const void* payload, uint32_t size);
  void OnHostEvent(const void* payload, uint32_t size);

  // Whether a Host value is a dotted-quad IPv4 address, optionally with
  // ":" and a port of 1 to 65535, and nothing else: only such text becomes
  // a learnt Host pattern.
  static bool IsLearnableHost(const char* text, uint64_t length);
  // The first entry of the JSON "link" list in [from, to) of the buffer;
  // false when there is none or it is no address with a non-zero port.
  static bool ReadFirstLink(const FlowBuffer& b, uint64_t from, uint64_t to, IpAddr& address, uint16_t& port);

  int32_t ProtocolId() const { return yixin_id_; }

 private:
  int32_t yixin_id_ = 0;
  ServiceRuleStores stores_;
};

bool InitYixinPlugin();

}  // namespace zorv

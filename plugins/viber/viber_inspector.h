// The viber plug-in's thread instance: names the Viber messenger by its
// TCP framing (the client's first message on any port), its UDP messages
// (one ViberUdpDpi per candidate flow, viber_udp.cpp), its web and TLS
// hosts and its client's User-Agent, and follows downloads on the share
// site: the redirect target of "/download.php" goes to every worker thread
// as kViberHostsEvent and becomes a Host rule for 30 s that names the
// requests for that path (viber_download.cpp).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "framework/slow_inspector.h"
#include "zorv/first_data_test.h"
#include "zorv/lyx/string.h"
#include "zorv/sync_event.h"
#include "viber_ids.h"

namespace zorv {

class FlowBuffer;

// The client's first message: a 16-bit little-endian length equal to the
// buffered data, two zero bytes, a zero 16-bit field and 0xFFFC.
bool IsViberFraming(const FlowBuffer& b);

// Score of one datagram (offsets from `start`, the datagram's first byte).
enum ViberScore : uint32_t {
  kViberNot = 0,        // not this protocol
  kViberPlausible = 1,  // an unknown type whose low byte is 0x80
  kViberExact = 2,      // a known type of exactly its size
  kViberPortEcho = 3,   // a known message that carries the flow's port
};
ViberScore ClassifyViberDatagram(const FlowBuffer& b, uint64_t start, const Tuple& tuple);

// A download redirect "http://HOST/PATH..." split into the host (a literal
// host name or address, with an optional port) and the path from its '/'.
// False for any other form, or a host that would not be a literal pattern.
bool SplitDownloadLocation(const char* text, uint64_t length, lyx::string* host, lyx::string* path);

class ViberInspector : public DeclaredPlugin<ViberInspector, SlowInspector> {
 public:
  static constexpr SyncEventId kHostEvent = kViberHostsEvent;
  // A learnt download host serves one request within this many seconds.
  static constexpr uint32_t kLearntSeconds = 30;

  static constexpr const char* kProtocols[] = {"VIBER"};

  // The serialization of kViberHostsEvent.
  static bool OnInitPlugin();
  // The connections' chains go with the instance.
  void OnUnbind() { ForgetConnections(); }

  // SlowInspector: a first datagram that scores.
  bool Accept(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  void CreateInspectors(InspectorChain& chain) override;

  // Rule members.
  InspectFn PushProtocol;
  InspectFn InspectTcp;
  InspectFn WatchDownload;
  // The response of a watched download request.
  InspectFn LearnLocation;

  // kViberHostsEvent on every worker thread: a Host rule for the redirect
  // target.
  void OnSyncEvent(const void* payload, uint32_t size);

  // The first data each rule's first call refuses at once: a datagram of
  // fewer than 12 bytes scores nothing (the UDP rows, Inspect); TCP wants
  // the client's framing, at least 12 bytes whose 16-bit length is the
  // whole (the TCP any-port row, InspectTcp).
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(12);
  static constexpr FirstDataTest kTcpFirstTest = FirstDataTest::Sizes(12, 0xFFFF);

  // The client's framing on TCP 5242, 4244 and any port; UDP 5243, 9785
  // and any port go to the datagram scores (SlowInspector's Inspect).
  static constexpr PortRule<ViberInspector> kPortRules[] = {
      {kTransportTcp, 5242, PortCall<&ViberInspector::InspectTcp>},
      {kTransportTcp, 4244, PortCall<&ViberInspector::InspectTcp>},
      {kTransportTcp, 0, PortCall<&ViberInspector::InspectTcp>, kPriorityDefault, &kTcpFirstTest},
      {kTransportUdp, 5243},
      {kTransportUdp, 9785},
      {kTransportUdp, 0},
  };
  // The web and TLS rules, in the order they are added.
  static const ServiceRule<ViberInspector> kServiceRules[];
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("ViberInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register sync event";
  static constexpr EventRow<ViberInspector> kEvents[] = {{kHostEvent, EventCall<&ViberInspector::OnSyncEvent>}};

  int32_t viber_id() const { return protocol_id(); }
};

// A UDP flow's datagrams scored one by one: a port echo names the flow at
// once; otherwise one exact message among at least two that fit does.
class ViberUdpDpi : public Inspector {
 public:
  // Datagrams that fit, without an exact one, before the flow is given up.
  static constexpr int32_t kMaxPlausible = 4;

  explicit ViberUdpDpi(int32_t id) : viber_id_(id) {}
  InspectFn Inspect;

 private:
  int32_t viber_id_;
  int32_t exact_ = 0;
  int32_t datagrams_ = 0;
};

// Held by a learnt Host rule: names the GET requests whose URL begins with
// the learnt path.
class ViberHttpDpi : public Inspector {
 public:
  ViberHttpDpi(int32_t id, lyx::string&& path) : viber_id_(id), path_(static_cast<lyx::string&&>(path)) {}
  InspectFn Inspect;
  const lyx::string& path() const { return path_; }

 private:
  int32_t viber_id_;
  lyx::string path_;
};

}  // namespace zorv

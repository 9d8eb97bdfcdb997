// The pptv plug-in's thread instance: names the PPTV television service's
// web and media traffic "PPTV" by HTTP rules, learns the media-server
// hosts that its playback and jump hosts answer in XML (kPptvHostsEvent:
// Host rules for 300 s), and names its peer-to-peer traffic "PPTV_P2P" on
// UDP port 6400, on any TCP port and on UDP flows of learnt servers and
// peers (kPptvPeersEvent).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/module_ids.h"
#include "zorv/inspector.h"
#include "zorv/sync_event.h"
#include "framework/sync_serializers.h"
#include "zorv/types.h"
#include "pptv_ids.h"

namespace zorv {

class FlowBuffer;

namespace pptv {

// A learnt server or peer (kPptvPeersEvent): 32 bytes in memory, 24 on the wire.
struct PeerEvent {
  Endpoint endpoint;
  uint32_t expiry = 0;
  uint32_t kind = 0;  // 0 server, 1 peer
};
static_assert(sizeof(PeerEvent) == 32, "a peer event is 32 bytes");
inline constexpr uint32_t kPeerEventWireSize = 24;

uint32_t PeerEventWireSize(uint32_t memory_size);
uint32_t PeerEventMemorySize(uint32_t wire_size);
bool SerializePeerEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializePeerEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);

class PptvInspector : public DeclaredPlugin<PptvInspector> {
 public:
  static constexpr const char* kProtocols[] = {"PPTV", "PPTV_P2P"};
  enum : uint32_t { kPptv, kP2p };
  static constexpr SyncEventId kHostEvent = kPptvHostsEvent;
  static constexpr SyncEventId kPeerEvent = kPptvPeersEvent;
  static constexpr uint32_t kHostSeconds = 300;
  static constexpr uint32_t kServerSeconds = 30;
  static constexpr uint32_t kPeerSeconds = 360;
  static constexpr uint16_t kPeerPort = 6400;
  static constexpr uint32_t kServerKind = 0;
  static constexpr uint32_t kPeerKind = 1;
  // A learnt host is shorter than this.
  static constexpr uint64_t kMaxHost = 16;
  // The largest compressed XML answer that is buffered and inflated.
  static constexpr uint64_t kMaxXmlBody = 64 * 1024;
  static constexpr const char* kPeerServerHost = "tracker.pptv.com";

  PptvInspector() = default;
  ~PptvInspector() override = default;

  // The serialisation of both events between engine instances.
  static bool OnInitPlugin();

  // Not a rule callback: all work is done in the rule callbacks.
  InspectFn Inspect;

  // PPTV unless it is the top already; kDone.
  InspectFn PushPptv;

  // Web side.
  InspectFn OnPlayApi;
  InspectFn OnJumpHost;
  // Hosts named in an XML answer, from [from, to) of the buffer.
  void ParseServerList(const FlowBuffer& b, uint64_t from, uint64_t to);
  void ParseServerHost(const FlowBuffer& b, uint64_t from, uint64_t to);
  // Posts kHostEvent for the element text [start, end), cut at a ':' (an
  // empty text too); false when the text is not one to learn.
  bool PostServerHost(const FlowBuffer& b, uint64_t start, uint64_t end);
  // Inflates an encoded XML body and reads its server list; false when it
  // does not inflate (truncated, corrupt, or no decompressor).
  bool InflateXml(const FlowBuffer& b, uint64_t from, uint64_t to);
  void OnHostEvent(const void* payload, uint32_t size);
  // Whether a text may become a learnt Host rule: shorter than 16
  // characters, without a '*' (it would make a pattern of the rule).
  static bool IsLearnableHost(const char* text, uint64_t length);

  // Peer-to-peer side.
  InspectFn InspectUdp6400;
  InspectFn InspectTcp;
  InspectFn OnServerAnswer;
  InspectFn InspectLearntServer;
  InspectFn InspectLearntPeer;
  uint32_t PushP2p(lyx::intrusive_ptr<Conn>& conn);
  void LearnPeer(const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  void PostPeer(const IpAddr& address, uint16_t port, uint32_t expiry, uint32_t kind);
  void OnPeerEvent(const void* payload, uint32_t size);

  // The datagram tests over [from, from + n) of the buffer.
  static bool AcceptsClientProbe(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool AcceptsServerReply(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool AcceptsTcpMessage(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool AcceptsPeerDatagram(const FlowBuffer& b, uint64_t from, uint64_t n);

  // The client's TCP message: 27 or 47 bytes opening with B0 or B2.
  static constexpr FirstDataTest kFirstDataTestTcp = FirstDataTest::Sizes(27, 47).FirstBytes(0xB0, 0xB2);
  static constexpr PortRule<PptvInspector> kPortRules[] = {
      {kTransportUdp, kPeerPort, PortCall<&PptvInspector::InspectUdp6400>},
      {kTransportTcp, 0, PortCall<&PptvInspector::InspectTcp>, kPriorityDefault, &kFirstDataTestTcp},
  };
  // The peer server's name in the DNS name rule store (the third), then
  // the web rules.
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  static const ServiceRule<PptvInspector> kServiceRules[];
  static constexpr EventRow<PptvInspector> kEvents[] = {
      {kPeerEvent, EventCall<&PptvInspector::OnPeerEvent>},
      {kHostEvent, EventCall<&PptvInspector::OnHostEvent>},
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("pptv::PptvInspector::InitThread");

  int32_t ProtocolId() const { return protocol_id(kPptv); }
  int32_t P2pId() const { return protocol_id(kP2p); }
};

}  // namespace pptv
}  // namespace zorv

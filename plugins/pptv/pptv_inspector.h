// The pptv plug-in's thread instance: names the PPTV television service's
// web and media traffic "PPTV" by HTTP rules, learns the media-server
// hosts that its playback and jump hosts answer in XML (event 50: Host
// rules for 300 s), and names its peer-to-peer traffic "PPTV_P2P" on UDP
// port 6400, on any TCP port and on UDP flows of learnt servers and peers
// (event 51).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"
#include "zorv/sync_event.h"
#include "framework/sync_serializers.h"
#include "zorv/types.h"
#include "pptv_ids.h"

namespace zorv {

class FlowBuffer;

namespace pptv {

// A learnt server or peer (event 51): 32 bytes in memory, 24 on the wire.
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

class PptvInspector : public Inspector, public PluginImpl<PptvInspector> {
 public:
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

  bool InitThread();
  void Initialize();
  void ExitThread();

  // Not a rule callback: all work is done in the rule callbacks.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // PPTV unless it is the top already; 0x80.
  uint32_t PushPptv(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Web side.
  uint32_t OnPlayApi(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnJumpHost(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Hosts named in an XML answer, from [from, to) of the buffer.
  void ParseServerList(const FlowBuffer& b, uint64_t from, uint64_t to);
  void ParseServerHost(const FlowBuffer& b, uint64_t from, uint64_t to);
  // Posts event 50 for the element text [start, end), cut at a ':'; false
  // when the text is not one to learn.
  bool PostServerHost(const FlowBuffer& b, uint64_t start, uint64_t end);
  // Inflates an encoded XML body and reads its server list.
  void InflateXml(const FlowBuffer& b, uint64_t from, uint64_t to);
  void OnHostEvent(const void* payload, uint32_t size);
  // Whether a text may become a learnt Host rule: a host name or a unicast
  // IPv4 literal, shorter than 16 characters, without pattern characters.
  static bool IsLearnableHost(const char* text, uint64_t length);

  // Peer-to-peer side.
  uint32_t InspectUdp6400(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectTcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnServerAnswer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectLearntServer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectLearntPeer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushP2p(lyx::intrusive_ptr<Conn>& conn);
  void LearnPeer(const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  void PostPeer(const IpAddr& address, uint16_t port, uint32_t expiry, uint32_t kind);
  void OnPeerEvent(const void* payload, uint32_t size);

  // The datagram tests over [from, from + n) of the buffer.
  static bool AcceptsClientProbe(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool AcceptsServerReply(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool AcceptsTcpMessage(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool AcceptsPeerDatagram(const FlowBuffer& b, uint64_t from, uint64_t n);

  int32_t ProtocolId() const { return pptv_id_; }
  int32_t P2pId() const { return p2p_id_; }

 private:
  int32_t pptv_id_ = 0;
  int32_t p2p_id_ = 0;
  ServiceRuleStores stores_;
};

bool InitPptvPlugin();

}  // namespace pptv
}  // namespace zorv

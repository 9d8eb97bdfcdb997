// The showmypc plug-in: names SHOWMYPC the ShowMyPC remote-support
// service by its web, TLS and DNS names and by its relay on UDP 443.  It
// learns, on every worker thread:
//   - a client seen fetching the Mac client's settings, opening TLS to the
//     service or resolving one of its relay servers (kShowmypcClientEvent):
//     an SSH connection of that client to a server port 443 is SHOWMYPC for
//     kClientSeconds;
//   - the two endpoints that a relay answer announces
//     (kShowmypcPeerPairEvent): UDP to either is SHOWMYPC for kPeerSeconds
// (docs/showmypc.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "framework/module_ids.h"
#include "framework/packet_view.h"
#include "showmypc_ids.h"
#include "zorv/app_pusher.h"

namespace zorv {

class FlowBuffer;

namespace showmypc {

// Whether the n bytes at `offset` are all buffered lower-case hexadecimal
// digits.
bool IsLowerHex(const FlowBuffer& b, uint64_t offset, uint64_t n);

class ShowmypcInspector : public DeclaredPlugin<ShowmypcInspector>, public RuleCallbacks<ShowmypcInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SHOWMYPC"};
  static constexpr uint16_t kRelayPort = 443;
  static constexpr uint32_t kClientSeconds = 300;
  static constexpr uint32_t kPeerSeconds = 60;
  // Relay requests: a 32-digit token twice, each followed by one byte and
  // CR LF; the datagram's sizes.
  static constexpr uint64_t kShortRequest = 134;
  static constexpr uint64_t kLongRequest = 166;
  static constexpr uint64_t kTokenLength = 32;
  static constexpr uint64_t kSecondToken = 35;
  static constexpr uint64_t kMaxRequestPackets = 5;
  // Relay answers: 00 00, the peer's address and port as text lines, then
  // a 64-digit key kAnswerTail bytes before the end.
  static constexpr uint64_t kMinAnswer = 968;
  static constexpr uint64_t kMaxAnswer = 980;
  static constexpr uint64_t kAnswerTail = 956;
  static constexpr uint64_t kKeyLength = 64;

  static bool OnInitPlugin();

  // The service domain's Host rules: a settings download teaches the
  // client; SHOWMYPC pushed, kDone.
  InspectFn Inspect;
  InspectFn LearnFromTls;
  // A relay server's name teaches the client; nothing is pushed.
  InspectFn LearnFromDns;
  // UDP 443: relay requests (kMoreData) until the answer (kDone).
  InspectFn InspectUdp;
  // The learnt TCP rules: an SSH connection to a server port 443.
  InspectFn InspectSsh;

  void OnClientEvent(const void* payload, uint32_t size);
  void OnPeerPairEvent(const void* payload, uint32_t size);

  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("showmypc::ShowmypcInspector::InitThread");
  static constexpr EventRow<ShowmypcInspector> kEvents[] = {
      {kShowmypcClientEvent, EventCall<&ShowmypcInspector::OnClientEvent>},
      {kShowmypcPeerPairEvent, EventCall<&ShowmypcInspector::OnPeerPairEvent>},
  };
  static constexpr PortRule<ShowmypcInspector> kPortRules[] = {
      {kTransportUdp, kRelayPort, PortCall<&ShowmypcInspector::InspectUdp>},
  };
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  static const ServiceRule<ShowmypcInspector> kServiceRules[];

 private:
  uint32_t InspectRelayRequest(const PacketView& v);
  uint32_t InspectRelayAnswer(const PacketView& v, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  static void PostClient(const IpAddr& client);
};

}  // namespace showmypc
}  // namespace zorv

// The spotify plug-in's thread instance: names SPOTIFY the client-server
// protocol of the music service by its greeting and answer on TCP (port
// 4070 and any other), two payload literals at the start of a client's
// data ("SpotUdp0" on UDP, "BoinkRPC" and a zero byte on TCP), its web
// hosts, User-Agents and TLS names, and every TCP connection, on any port,
// to an address that a DNS answer for the service's names gave in the
// last 30 s (kSpotifyServersEvent, replicated to every worker thread).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "framework/module_ids.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "spotify_ids.h"

namespace zorv {

struct FlowString;

class SpotifyInspector : public DeclaredPlugin<SpotifyInspector>, public RuleCallbacks<SpotifyInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SPOTIFY"};
  static constexpr SyncEventId kServerEvent = kSpotifyServersEvent;
  static constexpr uint32_t kServerSeconds = 30;
  static constexpr uint16_t kClientPort = 4070;

  SpotifyInspector() = default;
  ~SpotifyInspector() override = default;

  // The serialization of kServerEvent.
  static bool OnInitPlugin();
  // The client greeting (kMoreData: the answer decides) and the server
  // answer.
  InspectFn Inspect;
  // The second greeting and answer form, on any TCP port.
  InspectFn InspectHandshake;
  // The payload literals of the client's data on UDP and TCP.
  InspectFn InspectSignature;
  // A DNS answer for the service's names: all its learnable addresses are
  // posted; always kNoMatch.
  InspectFn OnDnsAnswer;
  // kServerEvent on every worker thread: a TCP rule of any port for each
  // whole, learnable address of the payload.
  void OnSyncEvent(const void* payload, uint32_t size);

  // What each row's first call refuses at once (and data of the responder
  // always): the greeting opens with 0 and has 12 bytes (Inspect); the
  // second greeting opens with 0 or 1 and has 5 (InspectHandshake); the
  // signature is the literal, 8 bytes on UDP and 9 on TCP
  // (InspectSignature).
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(12).FirstBytes(0x00);
  static constexpr FirstDataTest kHandshakeFirstTest = FirstDataTest::Sizes(5).FirstBytes(0x00, 0x01);
  static constexpr FirstDataTest kTcpSignatureTest = FirstDataTest::Sizes(9).FirstBytes('B');
  static constexpr FirstDataTest kUdpSignatureTest = FirstDataTest::Sizes(8).FirstBytes('S');

  static constexpr PortRule<SpotifyInspector> kPortRules[] = {
      {kTransportTcp, kClientPort},
      {kTransportTcp, 0},
      {kTransportTcp, 0, PortCall<&SpotifyInspector::InspectHandshake>, kPriorityDefault, &kHandshakeFirstTest},
      {kTransportTcp, 0, PortCall<&SpotifyInspector::InspectSignature>, kPriorityDefault, &kTcpSignatureTest},
      {kTransportUdp, 0, PortCall<&SpotifyInspector::InspectSignature>, kPriorityDefault, &kUdpSignatureTest},
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("SpotifyInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Spotify sync event";
  static constexpr EventRow<SpotifyInspector> kEvents[] = {
      {kServerEvent, EventCall<&SpotifyInspector::OnSyncEvent>},
  };

  // Pure tests of the payload of one direction: {bytes, count}, `packets`
  // the counts of the initiator's and the responder's flow buffers.
  static uint32_t CheckGreeting(const FlowString& payload, uint8_t direction, uint64_t initiator_packets);
  static uint32_t CheckHandshake(const FlowString& payload, uint8_t direction, uint64_t initiator_packets,
                                 uint64_t responder_packets);
  static bool IsSignature(const FlowString& payload, uint8_t transport);

  int32_t ProtocolId() const { return protocol_id(); }

  // The DNS name rule store, for the answers of the main domain.
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  // The web hosts and User-Agents, the TLS name and the DNS name rule,
  // after the port rules.
  static const ServiceRule<SpotifyInspector> kServiceRules[];
};

}  // namespace zorv

// The spotify plug-in's thread instance: names SPOTIFY the client-server
// protocol of the music service by its greeting and answer on TCP (port
// 4070 and any other), two payload literals at the start of a client's
// data ("SpotUdp0" on UDP, "BoinkRPC" and a zero byte on TCP), its web
// hosts, User-Agents and TLS names, and every TCP connection, on any port,
// to an address that a DNS answer for the service's names gave in the
// last 30 s (event 71, replicated to every worker thread).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "spotify_ids.h"

namespace zorv {

struct FlowString;
class IpPortRuleStore;
class KeyValueRuleStore;
namespace tls {
class IRegisterTlsEvent;
}

class SpotifyInspector : public Inspector, public PluginImpl<SpotifyInspector>, public RuleCallbacks<SpotifyInspector> {
 public:
  static constexpr SyncEventId kServerEvent = kSpotifyServersEvent;
  static constexpr uint32_t kServerSeconds = 30;
  static constexpr uint16_t kClientPort = 4070;
  // Addresses one DNS answer may teach: a longer list is cut there.
  static constexpr uint32_t kMaxServersPerAnswer = 32;

  SpotifyInspector() = default;
  ~SpotifyInspector() override = default;

  // Registers the handler of event 71.
  bool InitThread();
  void Initialize();
  void ExitThread();

  // The client greeting (1: the answer decides) and the server answer.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // The second greeting and answer form, on any TCP port.
  uint32_t InspectHandshake(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The payload literals of the client's data on UDP and TCP.
  uint32_t InspectSignature(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // A DNS answer for the service's names: its learnable addresses are
  // posted; always 0x40.
  uint32_t OnDnsAnswer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Event 71 on every worker thread: a TCP rule of any port for each
  // learnable address.
  void OnSyncEvent(const void* payload, uint32_t size);

  // Pure tests of the payload of one direction: {bytes, count}, `packets`
  // the counts of the initiator's and the responder's flow buffers.
  static uint32_t CheckGreeting(const FlowString& payload, uint8_t direction, uint64_t initiator_packets);
  static uint32_t CheckHandshake(const FlowString& payload, uint8_t direction, uint64_t initiator_packets,
                                 uint64_t responder_packets);
  static bool IsSignature(const FlowString& payload, uint8_t transport);

  int32_t ProtocolId() const { return spotify_id_; }

 private:
  void EditRules(bool add);

  int32_t spotify_id_ = 0;
  IpPortRuleStore* ports_ = nullptr;
  KeyValueRuleStore* http_ = nullptr;
  tls::IRegisterTlsEvent* tls_ = nullptr;
  KeyValueRuleStore* dns_ = nullptr;
};

bool InitSpotifyPlugin();

}  // namespace zorv

// The msmessenger plug-in's thread instance: names the messenger's
// notification and switchboard connections on TCP 1863 by the first
// command line, direct peer connections by their greeting, 20-byte
// datagrams and segments on port 7001, and HTTP-tunnelled traffic by its
// Content-Type.  On followed connections it walks the command stream,
// skipping payloads by their length, and learns the ICE candidates of the
// SIP invitations carried in UUN and UBN payloads on every worker thread
// (kMsnpCandidatesEvent).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "zorv/app_pusher.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "msmessenger_ids.h"

namespace zorv {

class FlowBuffer;

// One command line at a stream offset: the 3-byte word, how many
// arguments, the last one, and where the next line starts.
struct MsnCommandLine {
  uint64_t word = 0;
  uint32_t arguments = 0;
  uint64_t last_start = 0;
  uint64_t last_end = 0;
  uint64_t next = 0;
};

// The first bytes at `at` look like a command or an error reply.
bool IsCommandLike(const FlowBuffer& b, uint64_t at);
// A whole command line at `at` (CR LF buffered, a 3-byte word).
bool ParseCommandLine(const FlowBuffer& b, uint64_t at, MsnCommandLine* line);
// Whether the word at `at` is in the command table; *payload tells
// whether it carries a payload.
bool FindCommand(const FlowBuffer& b, uint64_t at, bool* payload);

class MSMessengerInspector : public DeclaredPlugin<MSMessengerInspector>,
                             public RuleCallbacks<MSMessengerInspector> {
 public:
  static constexpr SyncEventId kCandidateEvent = kMsnpCandidatesEvent;
  static constexpr uint32_t kCandidateSeconds = 60;
  // Longest invitation payload kept until whole; a longer one is passed
  // over unread.
  static constexpr uint64_t kMaxPayload = 1024 * 1024;
  // Longest command line waited for.
  static constexpr uint64_t kMaxLine = 8192;
  static constexpr uint16_t kServerPort = 1863;
  static constexpr uint16_t kDirectPort = 7001;

  static constexpr const char* kProtocols[] = {"MSNP"};

  MSMessengerInspector() = default;
  ~MSMessengerInspector() override = default;

  // The serialization of kMsnpCandidatesEvent.
  static bool OnInitPlugin();
  // The command stream of the packet's direction, from its parse cursor.
  InspectFn Inspect;
  // TCP 1863: a known command as the first line.
  InspectFn InspectFirstCommand;
  // UDP and TCP 7001: a 20-byte payload.
  InspectFn InspectDirectPort;
  // Any TCP port: the direct-connection greeting at the read position.
  InspectFn InspectAnyPort;
  // kMsnpCandidatesEvent on every worker thread: a learnt rule for the
  // candidate.
  void OnSyncEvent(const void* payload, uint32_t size);

  // Any TCP port: the 8-byte greeting 04 00 00 00 "foo" 00.
  static constexpr FirstDataTest kFirstDataTestAnyPort = FirstDataTest::Sizes(8).FirstBytes(0x04);
  static constexpr PortRule<MSMessengerInspector> kPortRules[] = {
      {kTransportTcp, kServerPort, PortCall<&MSMessengerInspector::InspectFirstCommand>},
      {kTransportUdp, kDirectPort, PortCall<&MSMessengerInspector::InspectDirectPort>},
      {kTransportTcp, kDirectPort, PortCall<&MSMessengerInspector::InspectDirectPort>},
      {kTransportTcp, 0, PortCall<&MSMessengerInspector::InspectAnyPort>, kPriorityDefault, &kFirstDataTestAnyPort},
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("MSMessengerInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<MSMessengerInspector> kEvents[] = {
      {kCandidateEvent, EventCall<&MSMessengerInspector::OnSyncEvent>}};
  // The HTTP-tunnelled messenger's Content-Type, after the port rules.
  static constexpr ServiceRule<MSMessengerInspector> kServiceRules[] = {
      {StoreHttp, "Content-Type", "application/x-msn-messenger",
       ServiceCallOf<MSMessengerInspector, &MSMessengerInspector::AppendProtocolId>},
      ServiceRuleEnd<MSMessengerInspector>(),
  };

  // The payload [from, to) of a UUN or UBN command: the SIP INVITE inside
  // its <msg> element, Base64-encoded, and the candidates of its SDP.
  void HandleCommand(const FlowBuffer& b, uint64_t from, uint64_t to);
  // The decoded INVITE.
  void HandleInvite(const char* text, uint64_t length);

  int32_t ProtocolId() const { return protocol_id(); }

 private:
  uint32_t Refuse(lyx::intrusive_ptr<Conn>& conn);
};

}  // namespace zorv

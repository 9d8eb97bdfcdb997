// The msmessenger plug-in's thread instance: names the messenger's
// notification and switchboard connections on TCP 1863 by the first
// command line, direct peer connections by their greeting, 20-byte
// datagrams and segments on port 7001, and HTTP-tunnelled traffic by its
// Content-Type.  On followed connections it walks the command stream,
// skipping payloads by their length, and learns the ICE candidates of the
// SIP invitations carried in UUN and UBN payloads on every worker thread
// (event 41).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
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

class MSMessengerInspector : public Inspector,
                             public PluginImpl<MSMessengerInspector>,
                             public RuleCallbacks<MSMessengerInspector> {
 public:
  static constexpr SyncEventId kCandidateEvent = kMsnpCandidatesEvent;
  static constexpr uint32_t kCandidateSeconds = 60;
  // Longest payload a command may announce.
  static constexpr uint64_t kMaxPayload = 1024 * 1024;
  // Longest command line waited for.
  static constexpr uint64_t kMaxLine = 8192;

  MSMessengerInspector() = default;
  ~MSMessengerInspector() override = default;

  // Registers the handler of event 41.
  bool InitThread();
  // Port rules and the HTTP Content-Type rule.
  void Initialize();
  void ExitThread();

  // The command stream of the packet's direction, from its parse cursor.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // TCP 1863: a known command as the first line.
  uint32_t InspectFirstCommand(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // UDP and TCP 7001: a 20-byte payload.
  uint32_t InspectDirectPort(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Any TCP port: the direct-connection greeting at the read position.
  uint32_t InspectAnyPort(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Event 41 on every worker thread: a learnt rule for the candidate.
  void OnSyncEvent(const void* payload, uint32_t size);

  // The payload [from, to) of a UUN or UBN command: the SIP INVITE inside
  // its <msg> element, Base64-encoded, and the candidates of its SDP.
  void HandleCommand(const FlowBuffer& b, uint64_t from, uint64_t to);
  // The decoded INVITE.
  void HandleInvite(const char* text, uint64_t length);

  int32_t ProtocolId() const { return msnp_id_; }

 private:
  uint32_t Refuse(lyx::intrusive_ptr<Conn>& conn);
  void SetRules(bool add);

  int32_t msnp_id_ = 0;
};

bool InitMsMessengerPlugin();

}  // namespace zorv

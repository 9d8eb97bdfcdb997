// The groupwise plug-in's thread instance: Novell/Micro Focus GroupWise as
// GRPWISE.
// - its client/server protocol by the fixed bytes of its header on TCP
//   1677 or any port; the other side's address and port then go to every
//   worker thread (event 25) as a UDP notification endpoint, whose 8-byte
//   notifications are GRPWISE for 30 s;
// - its web access by the HTTP Server header and the NJSCN cookie; the
//   value a Set-Cookie gives that cookie goes to every worker thread
//   (event 24), where requests whose Cookie header ends with it are GRPWISE
//   for 30 s.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "zorv/sync_event.h"
#include "groupwise_ids.h"

namespace zorv {

class FlowBuffer;
struct FlowString;

// The client/server header at [at, End).
bool IsGroupwiseHeader(const FlowBuffer& b, uint64_t at);

// The learnt Cookie pattern: "*" followed by the whole Set-Cookie value
// and a NUL, at most kMaxCookiePattern bytes with the NUL.  False (nothing
// written) for an empty or unbuffered value, one longer than the cap, or
// one holding a '*' (which the pattern would read as a wildcard) or a
// control byte.
inline constexpr uint32_t kMaxCookiePattern = 512;
bool BuildCookiePattern(const FlowString& set_cookie, char (&pattern)[kMaxCookiePattern], uint32_t* size);
// A replicated pattern as the handler accepts it: NUL-terminated within its
// size, "*" and then text without '*' or control bytes.
bool IsLearntCookiePattern(const void* payload, uint32_t size);

class GroupwiseInspector : public Inspector, public PluginImpl<GroupwiseInspector> {
 public:
  static constexpr SyncEventId kCookieEvent = kGroupwiseCookiesEvent;
  static constexpr SyncEventId kEndpointEvent = kGroupwiseEndpointsEvent;
  static constexpr uint32_t kLearntSeconds = 30;
  static constexpr uint16_t kPort = 1677;

  // The handlers of events 25 and 24.
  bool InitThread();
  // The identifier, the two TCP rules and the five HTTP rules.
  void Initialize();
  void ExitThread();

  // Not a rule callback of its own: every rule names its member.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // The TCP rules: the client/server header; 0x80 named, 0x40 not.
  uint32_t InspectPort(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Learnt UDP endpoints: an 8-byte notification; 0x80 named, 0x40 not.
  uint32_t ClassifyUdpEndpoint(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The Set-Cookie rule: GRPWISE, and the cookie goes out; 0x80.
  uint32_t LearnCookie(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The Server and Cookie rules: GRPWISE unless it is the top; 0x80.
  uint32_t PushGroupwise(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Event 25 on every worker thread: a UDP rule per whole record.
  void OnEndpointEvent(const void* payload, uint32_t size);
  // Event 24 on every worker thread: a Cookie rule for the pattern.
  void OnCookieEvent(const void* payload, uint32_t size);

  int32_t groupwise_id() const { return groupwise_id_; }

 private:
  // Takes GRPWISE back off the current name (a refused packet).
  void Refuse(lyx::intrusive_ptr<Conn>& conn) const;

  int32_t groupwise_id_ = 0;
};

bool InitGroupwisePlugin();

}  // namespace zorv

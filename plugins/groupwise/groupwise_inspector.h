// The groupwise plug-in's thread instance: Novell/Micro Focus GroupWise as
// GRPWISE.
// - its client/server protocol by the fixed bytes of its header on TCP
//   1677 or any port; the other side's address and port then go to every
//   worker thread (kGroupwiseEndpointsEvent) as a UDP notification
//   endpoint, whose 8-byte notifications are GRPWISE for 30 s;
// - its web access by the HTTP Server header and the NJSCN cookie; the
//   value a Set-Cookie gives that cookie goes to every worker thread
//   (kGroupwiseCookiesEvent), where requests whose Cookie header ends with
//   it are GRPWISE for 30 s.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/lyx/string.h"
#include "framework/log.h"
#include "zorv/sync_event.h"
#include "groupwise_ids.h"

namespace zorv {

class FlowBuffer;
struct FlowString;

// The client/server header at [at, End).
bool IsGroupwiseHeader(const FlowBuffer& b, uint64_t at);

// The learnt Cookie pattern: "*" followed by the whole Set-Cookie value.
// False (nothing written) for an empty or unbuffered value, or one holding
// a '*' (which the pattern would read as a wildcard) or a NUL (which would
// end the pattern's text).
bool BuildCookiePattern(const FlowString& set_cookie, lyx::string& pattern);
// A replicated pattern as the handler accepts it: NUL-terminated within its
// size, "*" and then text without '*' or control bytes.
bool IsLearntCookiePattern(const void* payload, uint32_t size);

class GroupwiseInspector : public DeclaredPlugin<GroupwiseInspector> {
 public:
  static constexpr SyncEventId kCookieEvent = kGroupwiseCookiesEvent;
  static constexpr SyncEventId kEndpointEvent = kGroupwiseEndpointsEvent;
  static constexpr uint32_t kLearntSeconds = 30;
  static constexpr uint16_t kPort = 1677;

  static constexpr const char* kProtocols[] = {"GRPWISE"};

  // The two events' serialisations.
  static bool OnInitPlugin();

  // Not a rule callback of its own: every rule names its member.
  InspectFn Inspect;

  // The TCP rules: the client/server header; kDone named, kNoMatch not.
  InspectFn InspectPort;
  // Learnt UDP endpoints: an 8-byte notification; kDone named, kNoMatch
  // not.
  InspectFn ClassifyUdpEndpoint;
  // The Set-Cookie rule: GRPWISE, and the cookie goes out; kDone.
  InspectFn LearnCookie;
  // The Server and Cookie rules: GRPWISE unless it is the top; kDone.
  InspectFn PushGroupwise;

  // kEndpointEvent on every worker thread: a UDP rule per whole record.
  void OnEndpointEvent(const void* payload, uint32_t size);
  // kCookieEvent on every worker thread: a Cookie rule for the pattern.
  void OnCookieEvent(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("GroupwiseInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Groupwise sync event";
  static constexpr EventRow<GroupwiseInspector> kEvents[] = {
      {kEndpointEvent, EventCall<&GroupwiseInspector::OnEndpointEvent>},
      {kCookieEvent, EventCall<&GroupwiseInspector::OnCookieEvent>},
  };
  // The 8-byte header opens with BC EF and announces at least the bytes at
  // hand in a 16-bit length.
  static constexpr FirstDataTest kFirstDataTestAnyPort = FirstDataTest::Sizes(8, 0xFFFF).FirstBytes(0xBC);
  // The two TCP rules.
  // A refusal gives way to the port table's guess of this name, which only
  // the well-known ports' rows see: they carry no test, the any-port row
  // does (a connection both match is tested by its port row's entry).
  static constexpr PortRule<GroupwiseInspector> kPortRules[] = {
      {kTransportTcp, kPort, PortCall<&GroupwiseInspector::InspectPort>},
      {kTransportTcp, 0, PortCall<&GroupwiseInspector::InspectPort>, kPriorityDefault, &kFirstDataTestAnyPort},
  };
  // The five HTTP header rules.
  static constexpr ServiceRule<GroupwiseInspector> kServiceRules[] = {
      {StoreHttp, "Server", "Windows GroupWise *", ServiceCall<&GroupwiseInspector::PushGroupwise>},
      {StoreHttp, "Server", "Linux GroupWise *", ServiceCall<&GroupwiseInspector::PushGroupwise>},
      {StoreHttp, "Server", "GroupWise *", ServiceCall<&GroupwiseInspector::PushGroupwise>},
      {StoreHttp, "Cookie", "NJSCN=*", ServiceCall<&GroupwiseInspector::PushGroupwise>},
      {StoreHttp, "Set-Cookie", "NJSCN=*", ServiceCall<&GroupwiseInspector::LearnCookie>},
      ServiceRuleEnd<GroupwiseInspector>(),
  };

  int32_t groupwise_id() const { return protocol_id(); }

 private:
  // Takes GRPWISE back off the current name (a refused packet).
  void Refuse(lyx::intrusive_ptr<Conn>& conn) const;
};

}  // namespace zorv

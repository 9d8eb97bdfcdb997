// The akamai plug-in's thread instance: names traffic of the content
// delivery network AKAMAI and of its NetSession download client AKAMAI
// AKAMAINS.  Host rules of the network's domains (the delivery domains
// through a pusher that also credits an HTTP request to the site its
// Referer names), NetSession User-Agent, request-header and Server rules,
// and TLS names, all at the content-delivery priority; the client's UDP
// greeting on any port (akamai_netsession.cpp); and the client's STUN
// servers learnt from DNS answers as TCP and UDP rules on port 3478 of
// every worker thread (kAkamaiStunServersEvent), whose replies read STUN
// AKAMAI AKAMAINS.
#pragma once

#include <cstdint>

#include "akamai_ids.h"
#include "framework/declared_plugin.h"
#include "framework/web/http_pusher.h"
#include "zorv/app_pusher.h"

namespace zorv {

class AkamaiInspector : public DeclaredPlugin<AkamaiInspector>, public RuleCallbacks<AkamaiInspector> {
 public:
  static constexpr const char* kProtocols[] = {"AKAMAI", "AKAMAINS"};
  enum : uint32_t { kAkamai, kNetSession };

  // The STUN servers' port, and how long a learnt server's rules live
  // after their last use.
  static constexpr uint16_t kStunPort = 3478;
  static constexpr uint32_t kStunServerSeconds = 30;
  // The most servers one answer teaches: a DNS message may list many more
  // addresses than a client uses.
  static constexpr uint32_t kMaxStunServers = 16;
  // How many client packets a learnt server's connection waits through for
  // the server's reply.
  static constexpr uint64_t kStunRequestsAwaited = 3;

  // The event's serialisation.
  static bool OnInitPlugin();
  // The identifiers and the delivery domains' pusher.
  void OnBind();

  // Not a rule member: kNoMatch.
  InspectFn Inspect;
  // AKAMAI through the pusher (the push, then the Referer hand-off of an
  // HTTP request); without a pusher the push alone.  kDone.
  InspectFn PushCdn;
  // AKAMAI and AKAMAINS: AKAMAI pushed and made current, AKAMAINS appended
  // after it.  kDone.
  InspectFn PushNetSession;
  // The NetSession UDP greeting (akamai_netsession.cpp).
  InspectFn CheckNetSessionUdp;
  // The DNS rule's member: posts the answer's learnable addresses (at most
  // kMaxStunServers); kNoMatch (the DNS flow is not claimed).
  InspectFn OnStunDnsAnswer;
  // The learnt rules' member: a STUN server's reply reads STUN AKAMAI
  // AKAMAINS; the client's packets before it wait for it (kMoreData, up to
  // kStunRequestsAwaited); kNoMatch for anything else.
  InspectFn CheckStunReply;
  // The event's handler on every worker: TCP and UDP rules on port 3478 of
  // each address.  Nothing for a payload that is not a whole, non-empty
  // number of addresses within kMaxStunServers.
  void OnStunServerEvent(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = "zorv::AkamaiInspector::InitThread";
  static constexpr const char* kSyncEventWarning = "Unable to register Akamai sync event";
  static constexpr EventRow<AkamaiInspector> kEvents[] = {
      {kAkamaiStunServersEvent, EventCall<&AkamaiInspector::OnStunServerEvent>},
  };

  // The any-port UDP rule of the NetSession greeting.
  // A first datagram other than the 6-byte greeting (05 03 FF FF 00 00)
  // is refused at once, the peer's always.
  static constexpr FirstDataTest kNetSessionTest = FirstDataTest::Sizes(6, 6).FirstBytes(0x05);
  static constexpr PortRule<AkamaiInspector> kPortRules[] = {
      {kTransportUdp, 0, PortCall<&AkamaiInspector::CheckNetSessionUdp>, kPriorityDefault, &kNetSessionTest},
  };

  // The table, defined in akamai_rules.cpp.
  static const ServiceRule<AkamaiInspector> kServiceRules[];

  int32_t ProtocolId() const { return protocol_id(kAkamai); }
  HttpPusher* pusher() const { return pusher_.get(); }
  // For tests: run without the pusher, as when it could not be made.
  void DropPusher() { pusher_.reset(); }

 private:
  lyx::intrusive_ptr<HttpPusher> pusher_;
  int32_t stun_id_ = 0;
};

}  // namespace zorv

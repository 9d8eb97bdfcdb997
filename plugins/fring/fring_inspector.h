// The fring plug-in's thread instance: names the mobile calling service's
// signalling and web traffic ("FRING") and its audio and video ("FRINGAV",
// on top of FRING).  Web rules match its hosts, user agent and two
// template URLs; a TLS rule its server names; an any-port TCP rule its
// 27-byte opening message; an any-port UDP rule follows the first
// datagrams of a flow through its tagged probes and media messages.  The
// UDP state is the flow buffers' packet counts and kept bytes.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/packet_view.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"

namespace zorv {

// What a test makes of one packet: refuse, wait for more, keep this
// datagram for the next one and wait, the service, its media.
enum class FringVerdict { Refuse, Wait, Keep, Fring, FringMedia };

// The first segment of a TCP connection.
FringVerdict JudgeFringTcp(const PacketView& p);
// A datagram; `mine` is its direction's buffer, `other` the opposite one.
FringVerdict JudgeFringUdp(const PacketView& p, const FlowBuffer& mine, const FlowBuffer& other);
// The URL of a GET request under "/skypePTT/template/".
FringVerdict JudgeTemplateUrl(const FlowString& url);

class FringInspector : public DeclaredPlugin<FringInspector> {
 public:
  static constexpr const char* kProtocols[] = {"FRING", "FRINGAV"};
  enum : uint32_t { kFring, kFringAv };

  // Never attached by itself.
  InspectFn Inspect;

  InspectFn InspectTcp;
  InspectFn InspectUdp;
  InspectFn InspectTemplateUrl;
  // FRING appended and made current; kDone.
  InspectFn PushProtocolId;

  // Any TCP port, any UDP port.
  // What the first calls refuse at once: TCP but the client's 27-byte
  // opening (01 00 05 02); a datagram opening with other than 'P', 'E' or
  // 'A', or longer than the media datagram's 134 bytes.
  static constexpr FirstDataTest kTcpFirstTest = FirstDataTest::Sizes(27, 27).FirstBytes(0x01);
  static constexpr FirstDataTest kUdpFirstTest = FirstDataTest::Sizes(1, 134).FirstBytes('P', 'E', 'A');
  static constexpr PortRule<FringInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&FringInspector::InspectTcp>, kPriorityDefault, &kTcpFirstTest},
      {kTransportUdp, 0, PortCall<&FringInspector::InspectUdp>, kPriorityDefault, &kUdpFirstTest},
  };
  // The web and TLS rules, in the order they are added (fring_rules.cpp).
  static const ServiceRule<FringInspector> kServiceRules[];

  int32_t fring_id() const { return protocol_id(kFring); }
  int32_t fringav_id() const { return protocol_id(kFringAv); }

 private:
  uint32_t Apply(FringVerdict verdict, lyx::intrusive_ptr<Conn>& conn);
};

}  // namespace zorv

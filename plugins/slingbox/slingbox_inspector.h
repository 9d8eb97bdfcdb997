// The slingbox plug-in's thread instance: names the Slingbox
// place-shifting device, its clients and web service "SLINGBOX", with
// "SLBOXMED" on top for its media stream, by web and TLS rules, its TCP
// registration exchange and its UDP announcement and probes.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/types.h"
#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"

namespace zorv {

class FlowBuffer;

class SlingboxInspector : public DeclaredPlugin<SlingboxInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SLINGBOX", "SLBOXMED"};
  enum : uint32_t { kSlingbox, kMedia };

  SlingboxInspector() = default;
  ~SlingboxInspector() override = default;

  // Not a rule callback.
  InspectFn Inspect;
  InspectFn InspectTcp;
  InspectFn InspectUdp;
  InspectFn InspectPragma;
  InspectFn PushSlingbox;
  InspectFn PushWithMedia;

  // Every UDP datagram and every TCP segment, on any port.
  // The registration exchange: "REG 0000" and its "ACK 0000"; the
  // datagrams: the 72-byte announcement (opening with 0) and the 30 88
  // probe, 8 bytes at least.
  static constexpr FirstDataTest kFirstDataTestTcp = FirstDataTest::Sizes(8).FirstBytes('A', 'R');
  static constexpr FirstDataTest kFirstDataTestUdp = FirstDataTest::Sizes(8).FirstBytes(0x00, 0x30);
  static constexpr PortRule<SlingboxInspector> kPortRules[] = {
      {kTransportUdp, 0, PortCall<&SlingboxInspector::InspectUdp>, kPriorityDefault, &kFirstDataTestUdp},
      {kTransportTcp, 0, PortCall<&SlingboxInspector::InspectTcp>, kPriorityDefault, &kFirstDataTestTcp},
  };
  // The web and TLS rules.
  static const ServiceRule<SlingboxInspector> kServiceRules[];

  // The UDP result for a client datagram that is the direction's k-th.
  static uint32_t CheckDatagram(const FlowBuffer& b, uint64_t from, uint64_t n, uint64_t k);

  int32_t slingbox_id() const { return protocol_id(kSlingbox); }
  int32_t media_id() const { return protocol_id(kMedia); }
};

}  // namespace zorv

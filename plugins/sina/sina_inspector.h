// The sina plug-in's thread instance: names the web portal SINA by its
// host, Referer and TLS names, and its video and media traffic SINA then
// SINAVID: requests that carry the media clients' "X-Requester" header and
// two datagram shapes, one on any UDP port and one on the media ports
// 50001 and 50002.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/app_pusher.h"
#include "zorv/types.h"

namespace zorv {

struct PacketView;

class SinaInspector : public DeclaredPlugin<SinaInspector>, public RuleCallbacks<SinaInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SINA", "SINAVID"};
  enum : uint32_t { kSina, kVideo };

  // Every rule names its own member; Inspect itself claims nothing.
  InspectFn Inspect;
  // Unless SINA is the top already: SINA pushed and made current, then
  // SINAVID appended; always kDone.
  InspectFn PushSinaAndVideo;
  // The datagram tried on every UDP flow.
  InspectFn InspectUdp;
  // The datagrams of the media ports.
  InspectFn InspectMediaPort;

  // What the two datagram tests answer for one datagram (its view), with
  // the flow's packet count of its direction.
  enum class Datagram { kNo, kWait, kYes };
  static Datagram ClassifyAnyPortDatagram(const PacketView& v);
  static Datagram ClassifyMediaPortDatagram(const PacketView& v);

  static constexpr uint16_t kMediaPorts[] = {50001, 50002};
  // The any-port datagram opens with 00 00 and its own 16-bit length, and
  // is at least 24 bytes.
  static constexpr FirstDataTest kFirstDataTestUdp = FirstDataTest::Sizes(24, 0xFFFF).FirstBytes(0);
  static constexpr PortRule<SinaInspector> kPortRules[] = {
      {kTransportUdp, 0, PortCall<&SinaInspector::InspectUdp>, kPriorityDefault, &kFirstDataTestUdp},
      {kTransportUdp, kMediaPorts[0], PortCall<&SinaInspector::InspectMediaPort>},
      {kTransportUdp, kMediaPorts[1], PortCall<&SinaInspector::InspectMediaPort>},
  };

  // The portal's hosts, pages and TLS name (sina_rules.cpp).
  static const ServiceRule<SinaInspector> kServiceRules[];

  int32_t ProtocolId() const { return protocol_id(kSina); }
  int32_t video_id() const { return protocol_id(kVideo); }
};

}  // namespace zorv

// The hotspotshield plug-in's thread instance: names the Hotspot Shield
// VPN service HOTSPTSH by its tunnel's control packets (framed on TCP 443
// and any TCP port, bare on UDP), by its first exchange on TCP 990 and
// any TCP port, by a byte pattern of its UDP packets, by IKE towards the
// service's address blocks, and by its web and TLS names.  It learns
// nothing (docs/hotspotshield.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/packet_view.h"
#include "zorv/app_pusher.h"

namespace zorv::hotspotshield {

// The answers of the two packet checks.
enum class Control { kControl, kNot };
enum class Pattern { kWait, kMatch, kNot };

// A control packet of the tunnel at offset s of the view: opcode 4, 5, 8
// or 17; acknowledgements that fit the data at hand, or a small message
// id.  `packets` counts both directions, the current packet included.
Control IsHotspotControlPacket(const PacketView& v, uint64_t s, uint64_t packets, uint64_t length);
// The byte pattern of the service's UDP packets: the opener's packet is
// awaited (kWait), the answer decides.
Pattern MatchHotspotPattern(const PacketView& v, uint64_t s, uint32_t direction, uint64_t length);

// A /24 block of the service's address space.
struct AddressBlock {
  const char* first;
  const char* last;
};

class HotspotShieldInspector : public DeclaredPlugin<HotspotShieldInspector>,
                               public RuleCallbacks<HotspotShieldInspector> {
 public:
  static constexpr const char* kProtocols[] = {"HOTSPTSH"};

  // The blocks IKE is recognised towards; ends with a row of nulls.
  static const AddressBlock kAddressBlocks[];

  // Not a rule member.
  InspectFn Inspect;
  // The client's first data announces its length at 34; the server's
  // first data, its length in its first word.
  InspectFn CheckFirstData;
  // A control packet behind a two-byte length, in the first two packets.
  InspectFn CheckFramedControl;
  InspectFn CheckUdpControl;
  InspectFn CheckUdpPattern;
  // IKE to or from a block of the service: message id 0 and a length that
  // is the packet's (after the four-byte marker on 4500).
  InspectFn CheckIke;
  // A "/delivery/" request of the client.
  InspectFn CheckDeliveryUrl;

  // What each member refuses at once on a connection's first data: the
  // client's announcement needs 36 bytes, the server's length word 4.
  static constexpr FirstDataTest kFirstDataTestFirstData = FirstDataTest::Sizes(4);
  // Two length bytes and a control packet of at least ten.
  static constexpr FirstDataTest kFirstDataTestFramedControl = FirstDataTest::Sizes(12);
  // A first datagram is a control packet of 10 to 14 bytes whose opcode
  // (the top five bits) is 4, 5, 8 or 17.
  static constexpr FirstDataTest kFirstDataTestUdpControl = FirstDataTest::Sizes(10, 14)
                                                                .FirstByteRange(4 << 3, (5 << 3) | 7)
                                                                .AlsoFirstBytes(8 << 3, (8 << 3) | 7)
                                                                .AlsoFirstBytes(17 << 3, (17 << 3) | 7);
  // The pattern reads up to byte 14.
  static constexpr FirstDataTest kFirstDataTestUdpPattern = FirstDataTest::Sizes(15);
  static constexpr PortRule<HotspotShieldInspector> kPortRules[] = {
      {kTransportTcp, 990, PortCall<&HotspotShieldInspector::CheckFirstData>},
      {kTransportTcp, 0, PortCall<&HotspotShieldInspector::CheckFirstData>, kPriorityDefault, &kFirstDataTestFirstData},
      {kTransportTcp, 443, PortCall<&HotspotShieldInspector::CheckFramedControl>},
      {kTransportTcp, 0, PortCall<&HotspotShieldInspector::CheckFramedControl>, kPriorityDefault,
       &kFirstDataTestFramedControl},
      {kTransportUdp, 0, PortCall<&HotspotShieldInspector::CheckUdpControl>, kPriorityDefault,
       &kFirstDataTestUdpControl},
      {kTransportUdp, 0, PortCall<&HotspotShieldInspector::CheckUdpPattern>, kPriorityDefault,
       &kFirstDataTestUdpPattern},
  };

  static constexpr auto kPush = ServiceCallOf<HotspotShieldInspector, &HotspotShieldInspector::AppendProtocolId>;
  static const ServiceRule<HotspotShieldInspector> kServiceRules[];

  // The IKE rules of the address blocks (the port rules and the service
  // rules come from the tables).
  void OnBind() { WalkIkeRules(true); }
  void OnUnbind() { WalkIkeRules(false); }

  int32_t ProtocolId() const { return protocol_id(); }

 private:
  void WalkIkeRules(bool add);
};

}  // namespace zorv::hotspotshield

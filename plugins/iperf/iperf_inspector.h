// The iperf plug-in: both generations of the throughput tool on any TCP or
// UDP port, and the test connections a run is about to open.
//
//   version 2  a client header (24 bytes, after a 12-byte datagram header
//              on UDP) that asks for a test back towards the client
//              announces the client's listening port
//              (kIperfTestFlowsEvent); the rule names connections from the
//              server's address only.
//   version 3  the 37-byte cookie of the control connection, then the
//              parameter exchange; parameters that start {"udp":true
//              announce the UDP test flow to the server's control port
//              (kIperfUdpTestsEvent).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/inspector.h"
#include "zorv/inspector_callback.h"
#include "zorv/sync_event.h"
#include "framework/sync_serializers.h"
#include "zorv/types.h"
#include "iperf_ids.h"

namespace zorv {

class FlowBuffer;

namespace iperf {

// The version-2 client header: six big-endian signed 32-bit words.
struct IperfClientHeader {
  static constexpr uint32_t kReverse = 0x80000000u;  // a test back towards the client
  static constexpr uint32_t kDual = 0x00000001u;     // at once (dual test)
  uint32_t flags = 0;
  int32_t threads = 0;
  int32_t port = 0;
  int32_t buffer_length = 0;
  int32_t window = 0;
  int32_t amount = 0;  // > 0 bytes, < 0 hundredths of a second
};
// Reads and checks the header at `offset`: flags bits 31 and 0 only,
// threads and port 1..65535.
bool ParseClientHeader(const FlowBuffer& b, uint64_t offset, IperfClientHeader& header);
// 36 bytes of letters, digits, "-" and ".", then a 0 byte.
bool IsIperf3Cookie(const uint8_t* bytes);

// Seconds a version-2 rule lives: one and a half times the test.  A test
// of a negative amount (a duration), or of a byte count at a measured rate
// of bytes per second (0: not measurable, the default lifetime), clamped to
// 1..kMaxLifetime so that neither 0 (a rule for ever) nor a huge value is
// learnt.
inline constexpr uint32_t kDualLifetime = 5;
inline constexpr uint32_t kDefaultLifetime = 30;
inline constexpr uint32_t kMaxLifetime = 3600;
uint32_t LifetimeOfDuration(int32_t amount);
uint32_t LifetimeOfAmount(int32_t amount, uint64_t bytes_per_second);

// The payload of kIperfTestFlowsEvent: 48 bytes in memory, 39 per record on the wire
// (the endpoint record, the server address as a 128-bit network-order
// number, the lifetime in network order).
struct IperfTestFlow {
  Endpoint client;  // address, the header's port, the test's IP protocol
  IpAddr server;
  uint32_t lifetime = 0;
  uint8_t fill[4] = {};
};
static_assert(sizeof(IperfTestFlow) == 48, "a test-flow record is 48 bytes");
inline constexpr uint32_t kTestFlowWireSize = 39;
// Whole records only: 0 for an empty or ragged size.
uint32_t TestFlowWireSize(uint32_t host_size);
uint32_t TestFlowHostSize(uint32_t wire_size);
bool SerializeTestFlows(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeTestFlows(const void* input, uint32_t input_size, void* output, uint32_t output_size);

// The callback of a learnt version-2 rule: connections from the server.
class IperfPusher : public Inspector {
 public:
  explicit IperfPusher(const IpAddr& server) : server_(server) {}
  InspectFn Inspect;

 private:
  IpAddr server_;
};

class IperfInspector : public DeclaredPlugin<IperfInspector> {
 public:
  static constexpr const char* kProtocols[] = {"IPERF"};
  static constexpr SyncEventId kTestFlowEvent = kIperfTestFlowsEvent;
  static constexpr SyncEventId kUdpTestEvent = kIperfUdpTestsEvent;
  static constexpr uint32_t kUdpTestLifetime = 5;
  static constexpr uint64_t kCookieLength = 37;

  IperfInspector() = default;
  ~IperfInspector() override = default;

  // The serialisation of both events between engine instances.
  static bool OnInitPlugin();

  // The work is done by the member callbacks.
  InspectFn Inspect;

  InspectFn InspectTcpHeader;
  InspectFn InspectUdpHeader;
  InspectFn MeasureTcpTest;
  InspectFn MeasureUdpTest;
  InspectFn InspectCookie;
  InspectFn InspectParameters;
  InspectFn InspectUdpTest;

  // The version-2 client headers on TCP and UDP, the version-3 cookie on
  // TCP, on any port.
  // What each first call refuses at once (TCP headers from the server
  // too): the TCP header is 24 bytes whose flags word opens with 0 or the
  // reverse bit; the datagram's sequence word of 36 bytes or more is 0, 1
  // or negative; the cookie is 37 bytes opening with one of its characters.
  static constexpr FirstDataTest kTcpHeaderTest = FirstDataTest::Sizes(24, 24).FirstBytes(0x00, 0x80);
  static constexpr FirstDataTest kUdpHeaderTest = FirstDataTest::Sizes(36).FirstBytes(0x00).AlsoFirstBytes(0x80, 0xFF);
  static constexpr FirstDataTest kCookieTest = FirstDataTest::Sizes(kCookieLength, kCookieLength)
                                                   .FirstByteRange('0', '9')
                                                   .AlsoFirstBytes('A', 'Z')
                                                   .AlsoFirstBytes('a', 'z')
                                                   .AlsoFirstBytes('-', '.');
  static constexpr PortRule<IperfInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&IperfInspector::InspectTcpHeader>, kPriorityDefault, &kTcpHeaderTest},
      {kTransportUdp, 0, PortCall<&IperfInspector::InspectUdpHeader>, kPriorityDefault, &kUdpHeaderTest},
      {kTransportTcp, 0, PortCall<&IperfInspector::InspectCookie>, kPriorityDefault, &kCookieTest},
  };

  void OnTestFlowEvent(const void* payload, uint32_t size);
  void OnUdpTestEvent(const void* payload, uint32_t size);
  static constexpr EventRow<IperfInspector> kEvents[] = {
      {kTestFlowEvent, EventCall<&IperfInspector::OnTestFlowEvent>},
      {kUdpTestEvent, EventCall<&IperfInspector::OnUdpTestEvent>},
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("iperf::IperfInspector::InitThread");

  int32_t ProtocolId() const { return protocol_id(); }

 private:
  using Member = uint32_t (IperfInspector::*)(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&);
  uint32_t HandleClientHeader(ParentDpi* parent, const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                              uint64_t header, bool udp);
  uint32_t Measure(ParentDpi* parent, const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, bool udp);
  void PostTestFlow(const Tuple& tuple, uint16_t port, uint32_t lifetime);
};

}  // namespace iperf
}  // namespace zorv

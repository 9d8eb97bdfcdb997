// The hamachi plug-in's thread instance: names the Hamachi VPN client
// HAMACHI by its TCP session message (TCP 12975 and any port), its
// four-byte exchange on TCP 443, and its UDP packets (UDP 17771 and any
// port).  A client seen opening its TCP session is learnt on every worker
// thread (kHamachiClientEvent): its address and the next one then name
// the client's four-byte UDP packets for 30 s after their last use
// (docs/hamachi.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "hamachi_ids.h"
#include "zorv/app_pusher.h"
#include "zorv/types.h"

namespace zorv {

inline constexpr uint32_t kHamachiClientSeconds = 30;

// The last address of a learnt client's rule: the address after `a` (the
// low 32 bits of an IPv4 address, the low half of any other); false when
// that would wrap.
bool NextAddress(const IpAddr& a, IpAddr& out);

class HamachiInspector : public DeclaredPlugin<HamachiInspector>, public RuleCallbacks<HamachiInspector> {
 public:
  static constexpr const char* kProtocols[] = {"HAMACHI"};

  static bool OnInitPlugin();

  // Not a rule member.
  InspectFn Inspect;
  // The session message: its length, a zero word, version 1, a type
  // between 25 and 37 and the byte 20; the opener's address is posted.
  InspectFn CheckTcpHello;
  // TCP 443: the client's four bytes, the server's four bytes, or a
  // packet that announces its own length in its first word.
  InspectFn CheckTlsPort;
  // A 76-byte datagram whose first eight bytes are zero.
  InspectFn CheckUdpZero;
  // A 52-byte opener, then a packet of type 1 with its length at 18.
  InspectFn CheckUdpHandshake;
  // The learnt clients' rules: a four-byte datagram.
  InspectFn CheckLearntFlow;

  // kHamachiClientEvent: the client's UDP rule in the ip plug-in's store.
  void AddRelayRule(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("HamachiInspector::InitThread");
  static constexpr EventRow<HamachiInspector> kEvents[] = {
      {kHamachiClientEvent, EventCall<&HamachiInspector::AddRelayRule>},
  };

  // What the any-port rows' first calls refuse at once: a session message
  // has 12 bytes at least and its 16-bit length plus 4 at most
  // (CheckTcpHello); the zero datagram has 76 bytes opening with 0
  // (CheckUdpZero); the handshake's opener has 52 (CheckUdpHandshake).
  static constexpr FirstDataTest kTcpHelloTest = FirstDataTest::Sizes(12, 0xFFFF + 4);
  static constexpr FirstDataTest kUdpZeroTest = FirstDataTest::Sizes(76, 76).FirstBytes(0x00);
  static constexpr FirstDataTest kUdpHandshakeTest = FirstDataTest::Sizes(52, 52);

  static constexpr PortRule<HamachiInspector> kPortRules[] = {
      {kTransportTcp, 12975, PortCall<&HamachiInspector::CheckTcpHello>},
      {kTransportTcp, 0, PortCall<&HamachiInspector::CheckTcpHello>, kPriorityDefault, &kTcpHelloTest},
      {kTransportTcp, 443, PortCall<&HamachiInspector::CheckTlsPort>},
      {kTransportUdp, 17771, PortCall<&HamachiInspector::CheckUdpZero>},
      {kTransportUdp, 0, PortCall<&HamachiInspector::CheckUdpZero>, kPriorityDefault, &kUdpZeroTest},
      {kTransportUdp, 0, PortCall<&HamachiInspector::CheckUdpHandshake>, kPriorityDefault, &kUdpHandshakeTest},
  };

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv

// The pdbox plug-in: names two Korean file-sharing services.  PD Box
// (PDBOX, and PDBOXP2P on top of it for its peer-to-peer transfers) by its
// web hosts, User-Agent and TLS names and by the greeting, header and
// handshake its client and servers open TCP connections with, and one
// datagram; Clubbox (CLUBBOX) by its web hosts and TLS names, the greeting
// of its TCP connections, and every TCP connection, on any port, to the
// address a DNS answer for its server's name gave in the last 30 s
// (kClubboxServerEvent, replicated to every worker thread).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/module_ids.h"
#include "framework/packet_view.h"
#include "zorv/sync_event.h"
#include "pdbox_ids.h"

namespace zorv {

class PdboxInspector : public DeclaredPlugin<PdboxInspector> {
 public:
  static constexpr const char* kProtocols[] = {"CLUBBOX", "PDBOX", "PDBOXP2P"};
  enum : uint32_t { kClubbox, kPdbox, kPdboxP2p };
  static constexpr SyncEventId kServerEvent = kClubboxServerEvent;
  static constexpr uint32_t kServerSeconds = 30;

  static bool OnInitPlugin();
  // Not a classifier of its own: kNoMatch.
  InspectFn Inspect;
  // The two-packet openings: the client's first packet waits (kMoreData,
  // its bytes kept), the server's answer decides.
  InspectFn InspectGreeting;
  InspectFn InspectHandshake;
  InspectFn InspectClubbox;
  // One client packet decides.
  InspectFn InspectHeader;
  InspectFn InspectUdp;
  // A DNS answer for the Clubbox server's name: its first address is
  // posted when it can be learnt; always kNoMatch.
  InspectFn OnDnsAnswer;
  // The pushers of the rules.
  InspectFn PushPdbox;
  InspectFn PushClubbox;
  // kServerEvent on every worker thread: a TCP rule of any port.
  void OnServerEvent(const void* payload, uint32_t size);

  // The tests on the data of both directions: `mine` the direction of the
  // packet in hand, `client` the opener's buffer (the same for a client
  // packet), each read from its first buffered byte.
  static uint32_t CheckGreeting(const PacketView& mine, const PacketView& client);
  static uint32_t CheckHandshake(const PacketView& mine, const PacketView& client);
  static uint32_t CheckClubbox(const PacketView& mine);
  // kPdbox, kPdboxP2p, or kNoMatch for a client packet's header.
  static uint32_t CheckHeader(const PacketView& client);

  // What each row's first call refuses at once (a first packet of the
  // server too, except Clubbox's): a greeting has 3 bytes at least
  // (InspectGreeting); a handshake opens with 2 and has 8 (InspectHandshake);
  // a header opens with its little-endian 16 or 0 and has 16 bytes at most
  // 0xFFFF past a header (InspectHeader); the datagram opens with 0x66
  // and has 6 (InspectUdp); either Clubbox hello opens with 0, the banner
  // with '(', and the shortest has 4 (InspectClubbox).
  static constexpr FirstDataTest kGreetingTest = FirstDataTest::Sizes(3);
  static constexpr FirstDataTest kHeaderTest = FirstDataTest::Sizes(16, 0xFFFF + 20).FirstBytes(0x00, 0x10);
  static constexpr FirstDataTest kHandshakeTest = FirstDataTest::Sizes(8).FirstBytes(0x02);
  static constexpr FirstDataTest kUdpTest = FirstDataTest::Sizes(6).FirstBytes(0x66);
  static constexpr FirstDataTest kClubboxTest = FirstDataTest::Sizes(4).FirstBytes(0x00, '(');

  static constexpr PortRule<PdboxInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&PdboxInspector::InspectGreeting>, kPriorityDefault, &kGreetingTest},
      {kTransportTcp, 0, PortCall<&PdboxInspector::InspectHeader>, kPriorityDefault, &kHeaderTest},
      {kTransportTcp, 0, PortCall<&PdboxInspector::InspectHandshake>, kPriorityDefault, &kHandshakeTest},
      {kTransportUdp, 0, PortCall<&PdboxInspector::InspectUdp>, kPriorityDefault, &kUdpTest},
      {kTransportTcp, 0, PortCall<&PdboxInspector::InspectClubbox>, kPriorityDefault, &kClubboxTest},
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("PdboxInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Clubbox sync event";
  static constexpr EventRow<PdboxInspector> kEvents[] = {
      {kServerEvent, EventCall<&PdboxInspector::OnServerEvent>},
  };
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  static const ServiceRule<PdboxInspector> kServiceRules[];
};

}  // namespace zorv

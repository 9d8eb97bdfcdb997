// The kugou plug-in's thread instance: names the Kugou music service
// "KUGOU" by a rule table on the HTTP, TLS and RTMP stores, by its
// clients' UDP datagrams (checked by their checksums or by the server
// address they carry), and by POST bodies; it learns the servers those
// reach (kKugouServerEndpointsEvent for datagram endpoints,
// kKugouServerHostsEvent for address literals of POST targets and
// redirects), each a rule for 30 s on every worker.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "framework/module_ids.h"
#include "zorv/inspector.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "kugou_ids.h"

namespace zorv {

class FlowBuffer;

namespace kugou {

// The reflected CRC-16 of polynomial 0x1021, initial 0xFFFF, no final
// inversion (CRC-16/MCRF4XX), over count bytes from position; bytes not
// buffered count as 0.
uint16_t KugouCrc16(const FlowBuffer& b, uint64_t position, uint64_t count);
// The reflected IEEE CRC-32 without final inversion over the descrambled
// bytes after the five-byte header; its first value is the check word.
uint32_t KugouCrc32(const FlowBuffer& b, uint64_t position, uint64_t count);

class KugouInspector : public DeclaredPlugin<KugouInspector> {
 public:
  static constexpr const char* kProtocols[] = {"KUGOU"};
  static constexpr SyncEventId kHostEvent = kKugouServerHostsEvent;
  static constexpr SyncEventId kEndpointEvent = kKugouServerEndpointsEvent;
  static constexpr uint32_t kLearntSeconds = 30;
  static constexpr uint16_t kPort = 8000;

  KugouInspector() = default;
  ~KugouInspector() override = default;

  // The serializations of the two learning events.
  static bool OnInitPlugin();

  InspectFn Inspect;
  InspectFn PushKugou;
  InspectFn InspectDatagram;
  InspectFn InspectPostBody;
  InspectFn InspectRedirect;

  // A datagram of kind 'd' (at least 4 bytes), 'e' (6) or 'i' (8); any
  // other is refused at once.
  static constexpr FirstDataTest kFirstDataTestDatagram = FirstDataTest::Sizes(4).FirstBytes('d', 'e', 'i');
  // The client's datagrams, on UDP 8000 and on any port.
  static constexpr PortRule<KugouInspector> kPortRules[] = {
      {kTransportUdp, kPort, PortCall<&KugouInspector::InspectDatagram>},
      {kTransportUdp, 0, PortCall<&KugouInspector::InspectDatagram>, kPriorityDefault, &kFirstDataTestDatagram},
  };

  // kDone and the server to learn (learn false for kind 'i'), or kNoMatch.
  static uint32_t CheckDatagram(const FlowBuffer& b, uint64_t from, uint64_t n, const Tuple& tuple, bool* learn);

  void PostServerEndpoint(const IpAddr& address, uint16_t port);
  void PostServerHost(const char* text, uint64_t length);
  void AddServerEndpointRule(const void* payload, uint32_t size);
  void AddServerHostRule(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("kugou::KugouInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Kugou sync event";
  static constexpr EventRow<KugouInspector> kEvents[] = {
      {kEndpointEvent, EventCall<&KugouInspector::AddServerEndpointRule>},
      {kHostEvent, EventCall<&KugouInspector::AddServerHostRule>},
  };

  // The rule table's third store is the RTMP one.
  static constexpr ServiceStoreId kThirdStore{kModuleRtmp, kIfaceKeyValueRules};
  static const ServiceRule<KugouInspector> kServiceRules[];

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace kugou
}  // namespace zorv

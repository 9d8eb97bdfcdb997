// The sap plug-in's thread instance: the traffic of SAP's business software
// under five names.
// - SAP: the vendor's web sites and applications, by HTTP Host and
//   User-Agent and by TLS server name (sap_hosts.cpp);
// - NETWEAVR: the two length-prefixed framings of the application server
//   (dispatcher frames on 3200 or any port, message server on 3600 or any);
// - BOBIEDGE: the BusinessObjects server, by the IOR that answers "aps"
//   (6400 or any port) and by GIOP requests to its session manager;
// - MAXDB: the database's client packets on any port; the server endpoint
//   of each one goes to every worker thread (kSapMaxdbEndpointsEvent),
//   where new connections to it are MAXDB from their first packet for
//   30 s;
// - SYBASE: a TDS-style login exchange (5000 or any port).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "zorv/sync_event.h"
#include "sap_ids.h"

namespace zorv {

class FlowBuffer;
struct IpAddr;

// The framings, on [at, End) of one direction's buffer.
bool IsMarkedFrame(const FlowBuffer& b, uint64_t at);
bool IsMessageServerFrame(const FlowBuffer& b, uint64_t at);
// A whole GIOP 1.x message to the session manager or the SDK component.
bool IsBusinessObjectsGiop(const FlowBuffer& b, uint64_t at);
// A packet whose 32-bit length (either byte order) is its size and that
// names "MAXDB".
bool IsMaxdbPacket(const FlowBuffer& b, uint64_t at);
// The 8-byte TDS-style header: `first` bytes 0..1, its length at 2 equal to
// the buffered bytes, four zero bytes at 4.
bool IsSybaseHeader(const FlowBuffer& b, uint64_t at, uint16_t first);

class SapInspector : public DeclaredPlugin<SapInspector> {
 public:
  static constexpr SyncEventId kMaxdbEvent = kSapMaxdbEndpointsEvent;
  static constexpr uint32_t kLearntSeconds = 30;

  static constexpr const char* kProtocols[] = {"SAP", "NETWEAVR", "MAXDB", "BOBIEDGE", "SYBASE"};
  enum : uint32_t { kSap, kNetweaver, kMaxdb, kBobiedge, kSybase };

  // The event's serialisation.
  static bool OnInitPlugin();

  // Not used as a rule callback: every rule names its recogniser.
  InspectFn Inspect;

  // Recognisers: kDone named, kNoMatch not this protocol, kMoreData still
  // watching.
  InspectFn MatchMarkedFrame;
  InspectFn MatchMessageServer;
  InspectFn MatchIor;
  InspectFn MatchGiop;
  InspectFn MatchMaxdb;
  InspectFn MatchSybase;
  // The web and TLS rules' callback: SAP unless it is the top; kDone.
  InspectFn PushSap;
  // The callback of learnt MaxDB rules: MAXDB, kDone.
  InspectFn ClassifyMaxdb;

  // Sends the server endpoint to every worker thread (not for an endpoint
  // a rule store would read as "any").
  static void PostMaxdbEndpoint(const IpAddr& address, uint16_t port);
  // kMaxdbEvent on every worker thread: a learnt TCP rule per whole record.
  void OnMaxdbEndpoint(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("SapInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register SAP sync event";
  static constexpr EventRow<SapInspector> kEvents[] = {{kMaxdbEvent, EventCall<&SapInspector::OnMaxdbEndpoint>}};

  // What each recogniser's first call refuses at once: the two framings
  // whose 32-bit length counts the rest, of 19 and 15 bytes at least (a
  // length below 2^24 opens with 0); the client's "aps" greeting alone
  // (MatchIor: the server never speaks first); "GIOP" and 22 bytes; a
  // MaxDB packet of 9 bytes; a Sybase login byte or client header.
  static constexpr FirstDataTest kMarkedFrameTest = FirstDataTest::Sizes(19, 0xFFFFFF + 4).FirstBytes(0x00);
  static constexpr FirstDataTest kMessageServerTest = FirstDataTest::Sizes(15, 0xFFFFFF + 4).FirstBytes(0x00);
  static constexpr FirstDataTest kIorTest = FirstDataTest::Sizes(3, 3).FirstBytes('a');
  static constexpr FirstDataTest kGiopTest = FirstDataTest::Sizes(22).FirstBytes('G');
  static constexpr FirstDataTest kMaxdbTest = FirstDataTest::Sizes(9);
  static constexpr FirstDataTest kSybaseTest = FirstDataTest::Sizes(1).FirstBytes(0x02, 0x0F);

  // The ten TCP rules in the order they are added: a port (0: any) and the
  // recogniser.
  static constexpr PortRule<SapInspector> kPortRules[] = {
      {kTransportTcp, 3200, PortCall<&SapInspector::MatchMarkedFrame>},
      {kTransportTcp, 0, PortCall<&SapInspector::MatchMarkedFrame>, kPriorityDefault, &kMarkedFrameTest},
      {kTransportTcp, 3600, PortCall<&SapInspector::MatchMessageServer>},
      {kTransportTcp, 0, PortCall<&SapInspector::MatchMessageServer>, kPriorityDefault, &kMessageServerTest},
      {kTransportTcp, 6400, PortCall<&SapInspector::MatchIor>},
      {kTransportTcp, 0, PortCall<&SapInspector::MatchIor>, kPriorityDefault, &kIorTest},
      {kTransportTcp, 0, PortCall<&SapInspector::MatchGiop>, kPriorityDefault, &kGiopTest},
      {kTransportTcp, 0, PortCall<&SapInspector::MatchMaxdb>, kPriorityDefault, &kMaxdbTest},
      {kTransportTcp, 5000, PortCall<&SapInspector::MatchSybase>},
      {kTransportTcp, 0, PortCall<&SapInspector::MatchSybase>, kPriorityDefault, &kSybaseTest},
  };
  // The web and TLS rules, in the order they are added (sap_hosts.cpp).
  static const ServiceRule<SapInspector> kServiceRules[];

  int32_t sap_id() const { return protocol_id(kSap); }
  int32_t netweaver_id() const { return protocol_id(kNetweaver); }
  int32_t maxdb_id() const { return protocol_id(kMaxdb); }
  int32_t bobiedge_id() const { return protocol_id(kBobiedge); }
  int32_t sybase_id() const { return protocol_id(kSybase); }
};

}  // namespace zorv

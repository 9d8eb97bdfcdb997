// The sap plug-in's thread instance: the traffic of SAP's business software
// under five names.
// - SAP: the vendor's web sites and applications, by HTTP Host and
//   User-Agent and by TLS server name (sap_hosts.cpp);
// - NETWEAVR: the two length-prefixed framings of the application server
//   (dispatcher frames on 3200 or any port, message server on 3600 or any);
// - BOBIEDGE: the BusinessObjects server, by the IOR that answers "aps"
//   (6400 or any port) and by GIOP requests to its session manager;
// - MAXDB: the database's client packets on any port; the server endpoint
//   of each one goes to every worker thread (event 59), where new
//   connections to it are MAXDB from their first packet for 30 s;
// - SYBASE: a TDS-style login exchange (5000 or any port).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"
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

class SapInspector : public Inspector, public PluginImpl<SapInspector> {
 public:
  static constexpr SyncEventId kMaxdbEvent = kSapMaxdbEndpointsEvent;
  static constexpr uint32_t kLearntSeconds = 30;

  // The handler of event 59.
  bool InitThread();
  // The identifiers, the ten TCP rules and the web and TLS rules.
  void Initialize();
  void ExitThread();

  // Not used as a rule callback: every rule names its recogniser.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // Recognisers: 0x80 named, 0x40 not this protocol, 0x01 still watching.
  uint32_t MatchMarkedFrame(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t MatchMessageServer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t MatchIor(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t MatchGiop(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t MatchMaxdb(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t MatchSybase(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The web and TLS rules' callback: SAP unless it is the top; 0x80.
  uint32_t PushSap(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    PushProtocolUnlessTop(conn, sap_id_);
    return kDone;
  }
  // The callback of learnt MaxDB rules: MAXDB, 0x80.
  uint32_t ClassifyMaxdb(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Sends the server endpoint to every worker thread (not for an endpoint
  // a rule store would read as "any").
  static void PostMaxdbEndpoint(const IpAddr& address, uint16_t port);
  // Event 59 on every worker thread: a learnt TCP rule per whole record.
  void OnMaxdbEndpoint(const void* payload, uint32_t size);

  int32_t sap_id() const { return sap_id_; }
  int32_t netweaver_id() const { return netweaver_id_; }
  int32_t maxdb_id() const { return maxdb_id_; }
  int32_t bobiedge_id() const { return bobiedge_id_; }
  int32_t sybase_id() const { return sybase_id_; }

 private:
  int32_t sap_id_ = 0;
  int32_t netweaver_id_ = 0;
  int32_t maxdb_id_ = 0;
  int32_t bobiedge_id_ = 0;
  int32_t sybase_id_ = 0;
  ServiceRuleStores stores_;
};

// The web and TLS rules, in the order they are added.
extern const ServiceRule<SapInspector> kSapRules[];

bool InitSapPlugin();

}  // namespace zorv

// The citrix plug-in: names the remote-application protocols of Citrix.
//   CTRXICA  the ICA remote-display protocol (a stream opening with
//            7F 7F "ICA"), and the web front end that hands out ICA files
//   CTRXCGP  streams that open with the CGP banner (1A "CGP/01")
//   CTRXIMA  a first message of exactly 45 bytes naming CITRIX in UTF-16LE
// On a front-end connection, the "Title=" values of an ICA file are
// dispatched as "citrix.paname" and replicated to every worker thread
// (kCitrixTitleEvent), so that a later ICA connection between the same
// client and server reports the same name.  On an ICA connection, the
// priority of every ICA frame is dispatched as "citrix.priority"
// (CitrixPriorityMonitor).  See docs/citrix.md.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "citrix_ids.h"
#include "title_table.h"

namespace zorv::citrix {

class CitrixInspector : public DeclaredPlugin<CitrixInspector> {
 public:
  static constexpr const char* kProtocols[] = {"CTRXICA", "CTRXCGP", "CTRXIMA"};
  enum : uint32_t { kIca, kCgp, kIma };
  static constexpr const char* kPriorityAttribute = "citrix.priority";
  static constexpr const char* kTitleAttribute = "citrix.paname";
  // The IMA record's size, and where CITRIX stands in it (UTF-16LE).
  static constexpr uint64_t kImaRecord = 45;
  static constexpr uint64_t kImaNameOffset = 15;

  static bool OnInitPlugin();
  void OnBind();
  void OnUnbind();

  // The catch-all TCP rule: the ICA, CGP and IMA openings.
  InspectFn Inspect;
  // The front end's HTTP rules: CTRXICA, then WatchWebTransaction.
  InspectFn ClassifyWeb;
  // Every message of a front-end connection: a request's response is
  // checked for an ICA file.
  InspectFn WatchWebTransaction;
  // A response's head: an ICA file's body gets an IcaFileReader.
  InspectFn CheckIcaContentType;

  // kCitrixTitleEvent on every worker thread: the title into the table.
  void OnTitleEvent(const void* payload, uint32_t size);
  // A title read from an ICA file on the connection: dispatched on it and
  // (when not empty) posted for the (client, server) pair.
  void ReportTitle(const IpAddr& client, const IpAddr& server, const char* title, uint64_t length);

  int32_t priority_id() const { return priority_id_; }
  int32_t title_id() const { return title_id_; }
  TitleTable& titles() { return titles_; }

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("citrix::CitrixInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Citrix sync event";
  static constexpr EventRow<CitrixInspector> kEvents[] = {
      {kCitrixTitleEvent, EventCall<&CitrixInspector::OnTitleEvent>},
  };
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}};
  static const ServiceRule<CitrixInspector> kServiceRules[];

 private:
  uint32_t ClassifyIca(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t ClassifyIma(Conn& conn);

  TitleTable titles_;
  int32_t priority_id_ = 0;
  int32_t title_id_ = 0;
};

// The (client, server) pair of a connection: the client is the sender of
// its direction-0 packets.
struct AddressPair {
  IpAddr client;
  IpAddr server;
};
AddressPair AddressesOf(const Tuple& tuple, Conn& conn);

}  // namespace zorv::citrix

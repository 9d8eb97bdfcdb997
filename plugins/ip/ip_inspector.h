// The IPv4 layer: checks the header, publishes it as "ip.hdr", reassembles
// fragments when "ip.defrag" is "1", fills the packet's addresses and
// protocol and passes the payload to the layer registered for the protocol
// number in its demultiplexer (kModuleIp, kIfaceDemux); a number nobody
// registered is named from a table.  "IP" is always left at the bottom of
// the connection's protocol list.
//
// ip also hosts the thread's IP and port rule store (kModuleIp,
// kIfaceIpPortRules), replicated under kIpRulesEvent, and prints its
// counters through IDiag (kModuleIp, kIfaceDiag).
#pragma once

#include <cstdint>

#include "ip_ids.h"
#include "ipv4_reassembly.h"
#include "zorv/conn.h"
#include "zorv/interfaces.h"
#include "framework/hosted_rule_store.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/declared_plugin.h"
#include "framework/module_ids.h"
#include "framework/protocol_demux.h"

namespace zorv {

class IpInspector : public DeclaredPlugin<IpInspector>, public IClassify, public IDiag {
 public:
  // The names registered, in registration order.
  static constexpr const char* kProtocols[] = {
      "IP",   "IGMP", "TCP", "UDP", "IPIP",   "EGP", "PUP",    "IDP",  "DCCP",  "IPV6",
      "RSVP", "GRE",  "ESP", "AH",  "BEETPH", "PIM", "IPCOMP", "SCTP", "EIGRP", "OSPF",
  };
  enum : uint32_t {
    kIp, kIgmp, kTcp, kUdp, kIpip, kEgp, kPup, kIdp, kDccp, kIpv6,
    kRsvp, kGre, kEsp, kAh, kBeetph, kPim, kIpcomp, kSctp, kEigrp, kOspf
  };
  static constexpr uint32_t kModule = kModuleIp;
  static constexpr const char* kModuleName = "IP";
  // The rule store's event, whose handler is the store.
  static constexpr SyncEventId kClaimedEvents[] = {kIpRulesEvent};

  enum Counter : uint32_t {
    kNoConn,
    kCorruptLen,
    kCorruptHdr,
    kTruncated,
    kFragEnqueue,
    kFragEnqueueError,
    kFragDequeue,
    kFindProto,
    kFindProtoMap,
    kFailProtoMap,
    kRxPackets,
    kRxBytes,
    kCounterCount,
  };
  static const char* const kCounterNames[kCounterCount];

  IpInspector() = default;
  ~IpInspector() override;

  // The settings, the rule event's wire form and the header attribute.
  static bool OnInitPlugin();
  // The thread's store, the setting listeners, the attribute's handle and
  // the classification's connection.
  bool OnInitThread();
  bool RegisterInterfaces();
  // The number table; the entries in the eth and ipv6 demultiplexers and
  // in the own one, the IPv4 classification.
  void OnBind();
  void OnUnbind();

  InspectFn Inspect;
  uint32_t Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) override;
  bool Dump() override;
  // Protocol 4 in ip's and ipv6's demultiplexers: hands the inner packet
  // back to classification when the connection asks for decapsulation.
  InspectFn InspectIpInIp;

  static void OnOption(void* object, const char* key, const char* previous, const char* value);

  uint64_t counter(Counter c) const { return counters_[c]; }
  bool defrag() const { return defrag_; }
  // "ip.futureflow": kept for the rule store's future-flow handling.
  bool future_flow() const { return future_flow_; }
  IpProtocolDemux& demux() { return demux_; }
  IpPortRuleStore* rules() const { return rules_.get(); }
  Ipv4Reassembly& frags() { return frags_; }
  int32_t ip_id() const { return protocol_id(kIp); }
  int32_t proto_id(uint8_t number) const { return proto_ids_[number]; }

 private:
  // Points the packet at a rebuilt datagram; false when it cannot be held.
  bool TakeDatagram(PktInfo& packet, uint8_t* datagram);
  void ApplyDefrag(bool on);

  HostedIpPortStore rules_{kModuleIp, kIpRulesEvent};
  IpProtocolDemux demux_;
  Ipv4Reassembly frags_;
  bool defrag_ = false;
  bool future_flow_ = true;
  bool listening_ = false;
  int32_t hdr_attr_ = 0;
  int32_t proto_ids_[256] = {};
  lyx::intrusive_ptr<Conn> default_conn_;
  uint64_t counters_[kCounterCount] = {};
};

}  // namespace zorv

// The softether plug-in's thread instance: names the SoftEther VPN and its
// related services SOFTETHR.  Its sites by HTTP and TLS names; the
// NAT-traversal exchange on UDP 5004 (a PACK request and reply, or the
// plain "IP=...,PORT=..." answer); and the servers and clients that
// exchange and DNS answers under the service's domains name, posted to
// every worker thread, where they become learnt rules that name the VPN's
// later UDP, IPsec, DNS-tunnel, ICMP and TLS traffic from its first packet
// (docs/softether.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/lru_table.h"
#include "framework/log.h"
#include "softether_ids.h"
#include "softether_pack.h"
#include "zorv/app_pusher.h"
#include "zorv/lyx/string.h"
#include "zorv/lyx/key_functors.h"

namespace zorv {

class SoftetherInspector : public DeclaredPlugin<SoftetherInspector>, public RuleCallbacks<SoftetherInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SOFTETHR"};
  // The NAT-traversal servers' port.
  static constexpr uint16_t kNatTraversalPort = 5004;
  // Learnt UDP rules live this long after their last use.
  static constexpr uint32_t kLearntSeconds = 30;
  // Learnt TLS names one thread holds rules for; beyond them the name
  // learnt least recently gives way (its rule goes, counted).
  static constexpr uint64_t kMaxLearntNames = 1024;
  // The ports a learnt server's rules cover: IKE, IKE over NAT, DNS.
  static constexpr uint16_t kIkePort = 500;
  static constexpr uint16_t kIkeNatPort = 4500;
  static constexpr uint16_t kDnsPort = 53;
  // The shortest datagram the entropy test scores, and the score that
  // counts as encrypted.
  static constexpr uint64_t kMinEntropyBytes = 10;
  static constexpr uint8_t kEncryptedEntropy = 90;

  static bool OnInitPlugin();

  // The UDP 5004 inspector: the client's first datagram (a PACK request:
  // kDone, or kKeepFollow with the reply watched; the one byte "B":
  // kMoreData), or the server's first answer "IP=...,PORT=..." (kDone);
  // kNoMatch for anything else.
  InspectFn Inspect;
  // The server's PACK reply on a followed connection: its result endpoint
  // is posted; always kDone.
  InspectFn InspectPackReply;
  // DNS name rules: the answer's first address is posted as a server; the
  // DNS flow itself is never named (kNoMatch).
  InspectFn OnDnsAnswer;
  // Attached by a result endpoint's rule: always SOFTETHR (kDone); an
  // encrypted-looking datagram also posts the client's next port.
  InspectFn InspectEntropy;
  // Attached to DNS sent straight to a learnt server: the tunnel's query
  // shape posts the client's next port and names the flow; kNoMatch
  // otherwise.
  InspectFn InspectDnsTunnel;

  // The events' handlers on every worker thread.
  void OnResultEvent(const void* payload, uint32_t size);
  void OnEndpointEvent(const void* payload, uint32_t size);
  void OnServerEvent(const void* payload, uint32_t size);

  // Posts a server: the address, and the host name when it is a plain
  // host name.  False when nothing was posted.
  static bool PostServer(const IpAddr& address, const FlowBuffer* data, const PackWindow& name);

  uint64_t LearntNameCount() const { return learnt_names_.size(); }
  uint64_t LearntNameEvictions() const { return learnt_names_.evictions(); }
  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr PortRule<SoftetherInspector> kPortRules[] = {
      {kTransportUdp, kNatTraversalPort, PortCall<&SoftetherInspector::Inspect>},
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("SoftetherInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register SoftEther sync event";
  static constexpr EventRow<SoftetherInspector> kEvents[] = {
      {kSoftetherResultEvent, EventCall<&SoftetherInspector::OnResultEvent>},
      {kSoftetherClientEvent, EventCall<&SoftetherInspector::OnEndpointEvent>},
      {kSoftetherServerEvent, EventCall<&SoftetherInspector::OnServerEvent>},
  };
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  static const ServiceRule<SoftetherInspector> kServiceRules[];

 private:
  uint32_t InspectRequest(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectIpReply(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  void LearnTlsName(const char* name, uint64_t length);

  // The names with a TLS rule, exact as learnt; the rules have no
  // lifetime and stay in the TLS store when the instance goes.
  LruTable<lyx::string, uint8_t, lyx::string_hash, lyx::string_equal> learnt_names_{"softether learnt TLS names",
                                                                                    kMaxLearntNames};
};

}  // namespace zorv

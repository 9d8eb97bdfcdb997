// Test support for the plug-ins that name connections by rules and learn
// servers from DNS answers: ClassifierRig's HTTP header and recording TLS
// stores, and besides them a DNS name store, an IP and port store and a
// recording RTMP host-pair registry of the test's own, all published
// before T is bound; replicated events are delivered on the test thread
// while the rig lives.
//
//   LearningRig<MyInspector> rig;
//   rig.Answer("media1.example.com", {IpAddr(0, 0xC0000201)});   // the DNS rules run
//   EXPECT_EQ(rig.pairs.pairs.size(), 1u);
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/classifier_rig.h"
#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "testkit/recording_host_pairs.h"
#include "framework/dns/dns_name_rules.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/host_services.h"

namespace zorv::testing {

// The stores beside ClassifierRig's, published for the rig's life.
struct LearningStores {
  LearningStores() {
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleDns, kIfaceKeyValueRules, dns.get()));
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtmp, kIfaceHostPairs, static_cast<IRegisterHostPair*>(&pairs)));
  }
  ~LearningStores() {
    InterfaceBroker::UnregisterInterface(kModuleDns, kIfaceKeyValueRules, dns.get());
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
    WithoutHostPairs();
  }
  // As when the rtmp plug-in is not loaded.
  void WithoutHostPairs() {
    InterfaceBroker::UnregisterInterface(kModuleRtmp, kIfaceHostPairs, static_cast<IRegisterHostPair*>(&pairs));
  }

  lyx::intrusive_ptr<KeyValueRuleStore> dns{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<IpPortRuleStore> ports{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  RecordingHostPairs pairs;
};

template <typename T>
class LearningRig : public EventDelivery, public LearningStores, public ClassifierRig<T> {
 public:
  static constexpr uint32_t kResolver = 0x08080808;  // 8.8.8.8

  T* own() const { return ThreadInstance<T>(); }

  // A DNS response for `name` with the addresses, from the resolver to
  // `client`, run through the DNS store's rules for the name on a
  // connection whose current direction is `direction` (1: the query was
  // seen first; 0: the capture began at the response); the events it posted
  // are delivered before this returns.  The number of rules that matched
  // the name.
  uint64_t Answer(const std::string& name, const std::vector<IpAddr>& addresses, uint32_t client = 0x0A000001,
                  uint8_t direction = 1) {
    DnsAnswer answer;
    answer.name = name.c_str();
    for (const IpAddr& a : addresses) answer.addresses.push_back(a);
    InspectorChain chain;
    this->dns->SetupRule(kDnsNameKey, name.data(), name.size(), chain);
    const uint64_t matched = chain.size();
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    conn->SetDirection(direction);
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    tuple.src = IpAddr(0, kResolver);
    tuple.dst = IpAddr(0, client);
    tuple.sport = 53;
    tuple.dport = 40000;
    tuple.proto = kTransportUdp;
    ParentDpi::Handoff(&answer, chain, packet, tuple, conn);
    DeliverPendingEvents();
    return matched;
  }
};

}  // namespace zorv::testing

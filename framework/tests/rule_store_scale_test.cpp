// Both rule stores with a hundred thousand learnt rules: the chain of a
// connection or a field is what it is with a few, renewals and removals
// reach the one rule they name, expiry takes exactly the rules past their
// lifetime, and a rule costs about the same to add, match and remove as in
// a small store.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "rule_store_fixture.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "framework/rule_helpers.h"

namespace zorv {
namespace {

using testing::V4;

constexpr SyncEventId kStoreEvent{41};
constexpr uint32_t kLearnt = 100000;
constexpr uint16_t kMediaPort = 20000;
constexpr uint8_t kUdp = 17;

// The k-th learnt media host and the k-th learnt server.
IpAddr Media(uint32_t k) { return IpAddr(0, 0x0a640000u + k); }
IpAddr Server(uint32_t k) { return IpAddr(0, 0x0b000000u + k); }
std::string Page(uint32_t k) { return "http://page" + std::to_string(k) + ".example.com/*"; }

class RuleStoreScaleTest : public testing::CaptureClockTest {
 protected:
  bool AddIp(Inspector* i, uint16_t port, IpAddr address, Priority prio = kPriorityDefault, uint32_t expiry = 0,
             ExpiryType type = kExpiryFixed, uint32_t sync = 0) {
    uint8_t proto = kUdp;
    IpAddr first = address, last = address;
    return ip->AddRule(proto, InspectorCallback(i), port, port, first, last, SyncEventId{sync}, expiry, type, prio);
  }
  bool RemoveIp(Inspector* i, uint16_t port, IpAddr address) {
    uint8_t proto = kUdp;
    IpAddr first = address, last = address;
    InspectorCallback cb(i);
    return ip->RemoveRule(proto, cb, port, port, first, last);
  }
  std::vector<Inspector*> IpChain(IpAddr client, IpAddr server, uint16_t client_port, uint16_t server_port) {
    InspectorChain chain;
    ip->SetupInspection(client, server, client_port, server_port, kUdp, chain);
    std::vector<Inspector*> out;
    for (auto& e : chain) out.push_back(e.callback.object());
    return out;
  }
  std::vector<Inspector*> KvChain(const std::string& value) {
    InspectorChain chain;
    kv->SetupRule("Referer", value.data(), value.size(), chain);
    std::vector<Inspector*> out;
    for (auto& e : chain) out.push_back(e.callback.object());
    return out;
  }

  lyx::intrusive_ptr<IpPortRuleStore> ip{new (kLocalPool) IpPortRuleStore(kStoreEvent)};
  lyx::intrusive_ptr<KeyValueRuleStore> kv{new (kLocalPool) KeyValueRuleStore(kStoreEvent)};
};

// Learnt media endpoints and learnt servers among a port owner's rule and
// a catch-all rule: the chain order, renewal by use and by event, expiry
// and removal, with 200,000 rules in the store.
TEST_F(RuleStoreScaleTest, IpPortStoreWithAHundredThousandLearntEndpointsAndServers) {
  Inspector* port_owner = NewInspector();
  Inspector* every = NewInspector();
  Inspector* media = NewInspector();
  Inspector* server = NewInspector();
  ASSERT_TRUE(AddIp(port_owner, kMediaPort, IpAddr()));
  ASSERT_TRUE(AddIp(every, 0, IpAddr(), kPrioritySites));
  for (uint32_t k = 0; k < kLearnt; ++k) {
    ASSERT_TRUE(AddIp(media, kMediaPort, Media(k), kPriorityDefault, 60, kExpiryRenewOnUse, 7));
    ASSERT_TRUE(AddIp(server, 0, Server(k), kPriorityDefault, 30, kExpiryFixed));
  }
  ASSERT_EQ(ip->RuleCount(), 2 * kLearnt + 2);
  const IpAddr caller = V4(10, 12, 0, 1);
  // A learnt endpoint goes before the port owner's rule of its priority;
  // the catch-all rule of the sites' priority goes last.
  for (uint32_t k : {0u, 1u, kLearnt / 2, kLearnt - 1})
    EXPECT_EQ(IpChain(caller, Media(k), 30000, kMediaPort), (std::vector<Inspector*>{media, port_owner, every}));
  EXPECT_EQ(IpChain(caller, Media(kLearnt), 30000, kMediaPort), (std::vector<Inspector*>{port_owner, every}));
  EXPECT_EQ(IpChain(caller, Media(7), 30000, kMediaPort + 1), (std::vector<Inspector*>{every}));
  EXPECT_EQ(IpChain(Server(9), caller, 4070, 50000), (std::vector<Inspector*>{server, every}));
  EXPECT_EQ(IpChain(Server(9), Media(9), 4070, kMediaPort), (std::vector<Inspector*>{media, port_owner, server, every}));

  // At 1040 the even endpoints are used (here by a set-up, by another
  // worker's event for the multiples of four): they live until 1100.
  At(1040);
  for (uint32_t k = 0; k < kLearnt; k += 2) {
    if (k % 4 == 0) {
      uint8_t event[kIpPortRuleEventHostSize];
      MakeIpPortRuleEvent(7, IpPortSpec(kUdp, kMediaPort, kMediaPort, Media(k), Media(k)), event);
      ip->OnSyncEvent(event, sizeof event);
    } else {
      IpChain(caller, Media(k), 30000, kMediaPort);
    }
  }
  // The servers' fixed 30 s have passed; the unused endpoints' 60 s pass at 1061.
  At(1050);
  ip->Purge();
  EXPECT_EQ(ip->RuleCount(), kLearnt + 2);
  EXPECT_EQ(IpChain(Server(9), caller, 4070, 50000), (std::vector<Inspector*>{every}));
  At(1070);
  ip->Purge();
  EXPECT_EQ(ip->RuleCount(), kLearnt / 2 + 2);
  // Every rule left is still found after the index let 150,000 go.
  for (uint32_t k = 0; k < kLearnt; ++k) {
    const std::vector<Inspector*> chain = IpChain(caller, Media(k), 30000, kMediaPort);
    ASSERT_EQ(chain.size(), k % 2 ? 2u : 3u) << k;
    ASSERT_EQ(chain.front(), k % 2 ? port_owner : media) << k;
  }

  // Removal takes exactly the rule named.
  for (uint32_t k = 0; k < kLearnt; k += 2) ASSERT_TRUE(RemoveIp(media, kMediaPort, Media(k))) << k;
  EXPECT_FALSE(RemoveIp(media, kMediaPort, Media(0)));
  EXPECT_EQ(ip->RuleCount(), 2u);
  EXPECT_EQ(IpChain(caller, Media(2), 30000, kMediaPort), (std::vector<Inspector*>{port_owner, every}));
}

// Learnt Referer pages (value starts) among exact and sub-domain rules.
TEST_F(RuleStoreScaleTest, KeyValueStoreWithAHundredThousandLearntPages) {
  Inspector* site = NewInspector();
  Inspector* page = NewInspector();
  Inspector* glob = NewInspector();
  ASSERT_TRUE(AddKeyValueRule(kv.get(), "Referer", "*example.com/*", glob, kPrioritySites, SyncEventId{0}, 0,
                              kExpiryFixed));
  ASSERT_TRUE(AddKeyValueRule(kv.get(), "Referer", "http://page7.example.com/a", site, kPriorityDefault,
                              SyncEventId{0}, 0, kExpiryFixed));
  for (uint32_t k = 0; k < kLearnt; ++k)
    ASSERT_TRUE(AddKeyValueRule(kv.get(), "Referer", Page(k).c_str(), page, kPriorityDefault, SyncEventId{7},
                                k % 2 ? 30 : 60, kExpiryRenewOnUse));
  ASSERT_EQ(kv->RuleCount(), kLearnt + 2);
  // The exact page is more specific than the learnt page of its host; the
  // pattern of the sites' priority goes last.
  EXPECT_EQ(KvChain("http://page7.example.com/a"), (std::vector<Inspector*>{site, page, glob}));
  EXPECT_EQ(KvChain("http://page99999.example.com/x"), (std::vector<Inspector*>{page, glob}));
  EXPECT_EQ(KvChain("http://page100000.example.com/x"), (std::vector<Inspector*>{glob}));
  EXPECT_EQ(KvChain("https://page5.example.com/x"), (std::vector<Inspector*>{glob}));
  At(1040);  // the odd pages' 30 s have passed; a use renews page 4's 60 s
  KvChain("http://page4.example.com/");
  ASSERT_TRUE(RemoveKeyValueRule(kv.get(), "Referer", Page(0).c_str(), page));
  EXPECT_EQ(kv->RuleCount(), kLearnt / 2 + 1);
  At(1070);
  kv->Purge();
  EXPECT_EQ(kv->RuleCount(), 3u);
  EXPECT_EQ(KvChain("http://page4.example.com/"), (std::vector<Inspector*>{page, glob}));
}

// One learnt page of many clients: a rule per client's callback, all of
// one key and pattern.  Adding one again updates it, an event renews the
// first added, removal takes the one named.
TEST_F(RuleStoreScaleTest, KeyValueStoreWithOnePageOfTwentyThousandClients) {
  constexpr uint32_t kClients = 20000;
  const char* page = "http://help.example.com/*";
  std::vector<Inspector*> clients;
  for (uint32_t k = 0; k < kClients; ++k) {
    clients.push_back(NewInspector());
    ASSERT_TRUE(AddKeyValueRule(kv.get(), "Referer", page, clients.back(), kPriorityDefault, SyncEventId{7}, 30,
                                kExpiryRenewOnUse));
  }
  At(1010);
  for (uint32_t k = 0; k < kClients; k += 3)  // the same rules again: renewed, not added
    ASSERT_TRUE(AddKeyValueRule(kv.get(), "Referer", page, clients[k], kPriorityDefault, SyncEventId{7}, 30,
                                kExpiryRenewOnUse));
  ASSERT_EQ(kv->RuleCount(), kClients);
  EXPECT_EQ(kv->DeadlineOf("Referer", page, InspectorCallback(clients[3])), 1040u);
  EXPECT_EQ(kv->DeadlineOf("Referer", page, InspectorCallback(clients[4])), 1030u);
  for (uint32_t k = 0; k < kClients; k += 2) ASSERT_TRUE(RemoveKeyValueRule(kv.get(), "Referer", page, clients[k]));
  ASSERT_EQ(kv->RuleCount(), kClients / 2);
  EXPECT_FALSE(RemoveKeyValueRule(kv.get(), "Referer", page, clients[0]));
  // Another worker's use renews the first added of those left (client 1).
  std::string event(4, '\0');
  const uint32_t tag = 7;
  std::memcpy(&event[0], &tag, 4);
  event.append("Referer").push_back('\0');
  event.append(page).push_back('\0');
  At(1020);
  kv->OnSyncEvent(event.data(), static_cast<uint32_t>(event.size()));
  EXPECT_EQ(kv->DeadlineOf("Referer", page, InspectorCallback(clients[1])), 1050u);
  EXPECT_EQ(kv->DeadlineOf("Referer", page, InspectorCallback(clients[5])), 1030u);
  const std::vector<Inspector*> chain = KvChain("http://help.example.com/a");
  ASSERT_EQ(chain.size(), kClients / 2);
  EXPECT_EQ(chain.front(), clients[1]);  // the order of addition
  EXPECT_EQ(chain.back(), clients[kClients - 1]);
}

// The seconds per rule of adding, matching and removing `n` learnt
// endpoints and servers, the best of `rounds` (a busy machine stops a
// round now and then; the best one is the store's own cost).
double SecondsPerRule(uint32_t n, int rounds, Inspector* inspector) {
  double best = 1e9;
  const InspectorCallback cb(inspector);
  for (int round = 0; round < rounds; ++round) {
    lyx::intrusive_ptr<IpPortRuleStore> store{new (kLocalPool) IpPortRuleStore(kStoreEvent)};
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t k = 0; k < n; ++k) {
      uint8_t proto = kUdp;
      uint16_t port = kMediaPort, any = 0;
      IpAddr a = Media(k), b = Server(k);
      store->AddRule(proto, cb, port, port, a, a, SyncEventId{0}, 60, kExpiryRenewOnUse, kPriorityDefault);
      store->AddRule(proto, cb, any, any, b, b, SyncEventId{0}, 60, kExpiryFixed, kPriorityDefault);
    }
    for (uint32_t k = 0; k < n; ++k) {
      InspectorChain chain;
      IpAddr client = Server(k), server = Media(k);
      store->SetupInspection(client, server, 30000, kMediaPort, kUdp, chain);
    }
    for (uint32_t k = 0; k < n; ++k) {
      uint8_t proto = kUdp;
      uint16_t port = kMediaPort, any = 0;
      IpAddr a = Media(k), b = Server(k);
      InspectorCallback named = cb;
      store->RemoveRule(proto, named, port, port, a, a);
      store->RemoveRule(proto, named, any, any, b, b);
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n);
  }
  return best;
}

// A store's walk over its learnt rules would make the large store's rule
// a hundred times dearer; a look-up leaves a few times for the caches.
TEST_F(RuleStoreScaleTest, ARuleCostsAboutTheSameInALargeStoreAsInASmallOne) {
  Inspector* inspector = NewInspector();
  const double small = SecondsPerRule(1000, 30, inspector);
  const double large = SecondsPerRule(100000, 4, inspector);
  EXPECT_LT(large, 25 * small) << "small " << small << " s/rule, large " << large << " s/rule";
}

}  // namespace
}  // namespace zorv

// The bittorrent plug-in on the test thread, bound against an IP and port
// store of the test's own: settings, the learnt-peer table and its event
// form, the tracker registry, the announce reply reader, payload
// recognition on every port and the follow-ups that harvest peers.
#include <string>
#include <vector>

#include "bittorrent_dpi.h"
#include "bittorrent_inspector.h"
#include "peer_table.h"
#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "tracker_registry.h"
#include "stack_names.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/host_services.h"

namespace zorv::testing {
namespace {

using Bytes = std::string;

Bytes U16(uint16_t v) { return Bytes{static_cast<char>(v >> 8), static_cast<char>(v)}; }
Bytes U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)) + U16(static_cast<uint16_t>(v)); }
Bytes Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return Bytes{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
}
Bytes Compact(const Bytes& address, uint16_t port) { return address + U16(port); }
IpAddr V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return IpAddr(0, (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d);
}

// ---- settings ----

TEST(BittorrentSettings, Validators) {
  struct Case {
    const char* key;
    const char* value;
    bool accepted;
  };
  const Case cases[] = {
      {"bittorrent.aggressiveness", "0", true},   {"bittorrent.aggressiveness", "1", true},
      {"bittorrent.aggressiveness", "2", true},   {"bittorrent.aggressiveness", "3", false},
      {"bittorrent.aggressiveness", "-1", false}, {"bittorrent.aggressiveness", "", false},
      {"bittorrent.aggressiveness", "x", false},  {"bittorrent.peer_timeout", "0", false},
      {"bittorrent.peer_timeout", "30", false},   {"bittorrent.peer_timeout", "60", true},
      {"bittorrent.peer_timeout", "300", true},   {"bittorrent.peer_timeout", "301", false},
      {"bittorrent.other", "1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BittorrentInspector::ValidateSetting(c.key, "", c.value), c.accepted) << c.key << "=" << c.value;
}

// ---- the peer table and its event form ----

PeerRecord Record(const IpAddr& a, uint16_t port, uint8_t transport, int32_t id) {
  PeerRecord r;
  r.address = a;
  r.port = port;
  r.transport = transport;
  r.protocol_id = id;
  return r;
}

Tuple Towards(const IpAddr& a, uint16_t port) {
  Tuple t;
  t.src = V4(10, 0, 0, 1);
  t.sport = 40000;
  t.dst = a;
  t.dport = port;
  return t;
}

TEST(BittorrentPeerTable, BothTransportsAndIdentifierUpdates) {
  PeerTable table(0);
  table.Learn(Record(V4(203, 0, 113, 5), 6881, kPeerBothTransports, 0), 0);
  EXPECT_EQ(table.size(), 2u);
  int32_t id = -1;
  EXPECT_TRUE(table.Lookup(kTransportTcp, Towards(V4(203, 0, 113, 5), 6881), id, 10));
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(table.Lookup(kTransportUdp, Towards(V4(203, 0, 113, 5), 6881), id, 10));
  EXPECT_FALSE(table.Lookup(kTransportTcp, Towards(V4(203, 0, 113, 5), 6882), id, 10));
  // Learnt again with a name: the name changes, the deadline stays.
  table.Learn(Record(V4(203, 0, 113, 5), 6881, kTransportTcp, 77), 200000);
  EXPECT_TRUE(table.Lookup(kTransportTcp, Towards(V4(203, 0, 113, 5), 6881), id, 200000));
  EXPECT_EQ(id, 77);
}

TEST(BittorrentPeerTable, EndpointsNoPeerHasAreNotLearnt) {
  PeerTable table(0);
  for (const PeerRecord& r : {Record(IpAddr(), 6881, 0, 0), Record(V4(224, 0, 0, 1), 6881, 0, 0),
                              Record(V4(255, 255, 255, 255), 6881, 0, 0), Record(IpAddr(0xFF02000000000000, 1), 6881, 0, 0),
                              Record(V4(203, 0, 113, 5), 0, 0, 0), Record(V4(203, 0, 113, 5), 6881, 1, 0)})
    table.Learn(r, 0);
  EXPECT_EQ(table.size(), 0u);
}

TEST(BittorrentPeerTable, ExpiryAndRefresh) {
  PeerTable table(0);
  table.set_lifetime_ms(60000);
  table.Learn(Record(V4(203, 0, 113, 5), 6881, kTransportTcp, 0), 0);
  table.Learn(Record(V4(203, 0, 113, 6), 6881, kTransportTcp, 0), 0);
  int32_t id = 0;
  // Found before its deadline: it lives a full lifetime from then.
  EXPECT_TRUE(table.Lookup(kTransportTcp, Towards(V4(203, 0, 113, 5), 6881), id, 50000));
  // Past the other's deadline by less than a sweep interval after the last
  // sweep: the next operation sweeps and it is gone; the refreshed one is not.
  EXPECT_FALSE(table.Lookup(kTransportTcp, Towards(V4(203, 0, 113, 6), 6881), id, 60500));
  EXPECT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.Lookup(kTransportTcp, Towards(V4(203, 0, 113, 5), 6881), id, 109000));
  EXPECT_FALSE(table.Lookup(kTransportTcp, Towards(V4(203, 0, 113, 5), 6881), id, 170000));
  EXPECT_EQ(table.size(), 0u);
}

// A peer learnt again keeps its deadline but moves to the recently used
// end, where the sweep may stop at a live peer before reaching it; and a
// worker learns a replicated peer at the poster's time, which can be before
// peers it learnt itself.  Past its lifetime it is found, and renewed, until
// a sweep reaches it; swept, it is gone, and learnt again it lives a
// lifetime from then.
TEST(BittorrentPeerTable, APeerPastItsLifetimeIsFoundUntilASweepReachesIt) {
  const IpAddr early = V4(203, 0, 113, 5), late = V4(203, 0, 113, 6), back = V4(203, 0, 113, 7);
  PeerTable table(0);
  table.set_lifetime_ms(300000);
  table.Learn(Record(early, 6881, kTransportTcp, 0), 0);        // until 300 s
  table.Learn(Record(late, 6881, kTransportTcp, 0), 100000);    // until 400 s
  table.Learn(Record(early, 6881, kTransportTcp, 0), 150000);   // moves on, still until 300 s
  table.Learn(Record(back, 6881, kTransportTcp, 0), 50000);     // posted at 50 s: until 350 s
  int32_t id = 0;
  // Behind the live "late": the sweep stops before it, the look-up renews it.
  EXPECT_TRUE(table.Lookup(kTransportTcp, Towards(early, 6881), id, 310000));  // until 610 s
  EXPECT_TRUE(table.Lookup(kTransportTcp, Towards(late, 6881), id, 340000));   // until 640 s
  // Now at the least recently used end: swept before the look-up.
  EXPECT_FALSE(table.Lookup(kTransportTcp, Towards(back, 6881), id, 360000));
  EXPECT_EQ(table.size(), 2u);
  table.Learn(Record(back, 6881, kTransportTcp, 9), 360000);    // anew: until 660 s
  EXPECT_TRUE(table.Lookup(kTransportTcp, Towards(back, 6881), id, 650000));
  EXPECT_EQ(id, 9);
}

TEST(BittorrentPeerTable, NeverHoldsMoreThanItsBoundAndTheLeastRecentlyUsedGoes) {
  PeerTable table(0);
  auto peer = [](uint32_t i) { return IpAddr(0, 0x0B000000u + i); };
  for (uint32_t i = 0; i < PeerTable::kMaxPeers; ++i) table.Learn(Record(peer(i), 6881, kTransportTcp, 0), 1);
  int32_t id = 0;
  // The first is used again, so the second is now the least recently used.
  EXPECT_TRUE(table.Lookup(kTransportTcp, Towards(peer(0), 6881), id, 1));
  table.Learn(Record(peer(PeerTable::kMaxPeers), 6881, kTransportTcp, 0), 1);
  EXPECT_EQ(table.size(), PeerTable::kMaxPeers);
  EXPECT_TRUE(table.Lookup(kTransportTcp, Towards(peer(0), 6881), id, 1));
  EXPECT_FALSE(table.Lookup(kTransportTcp, Towards(peer(1), 6881), id, 1));
  for (uint32_t i = 1; i <= 5000; ++i) {
    table.Learn(Record(peer(PeerTable::kMaxPeers + i), 6881, kPeerBothTransports, 0), 1);
    ASSERT_LE(table.size(), PeerTable::kMaxPeers);
  }
  EXPECT_TRUE(table.Lookup(kTransportUdp, Towards(peer(PeerTable::kMaxPeers + 5000), 6881), id, 1));
}

// The table against a plain model of it (a list in order of use, swept
// alike): random learning, look-ups and time steps over a few thousand
// peers of a few dozen addresses, with the bound reached, give the same
// answers, identifiers and sizes.  Places freed are taken again by later
// peers, so every later answer checks the reuse.
TEST(BittorrentPeerTable, AgreesWithAModelOfItUnderRandomUse) {
  struct ModelEntry {
    PeerKey key;
    int32_t id;
    uint64_t deadline;
  };
  struct Model {
    std::vector<ModelEntry> by_use;  // least recently used first
    uint64_t lifetime = 60000;
    uint64_t last_sweep = 0;
    size_t Index(const PeerKey& k) const {
      for (size_t i = 0; i < by_use.size(); ++i)
        if (by_use[i].key == k) return i;
      return by_use.size();
    }
    void Purge(uint64_t now) {
      if (now < last_sweep + PeerTable::kSweepIntervalMs) return;
      last_sweep = now;
      while (!by_use.empty() && by_use.front().deadline <= now) by_use.erase(by_use.begin());
    }
    void Store(const PeerKey& k, int32_t id, uint64_t now) {
      Purge(now);
      size_t i = Index(k);
      if (i < by_use.size()) {
        ModelEntry e = by_use[i];
        by_use.erase(by_use.begin() + static_cast<long>(i));
        if (e.deadline > now) {
          e.id = id;
          by_use.push_back(e);
          return;
        }
      }
      if (by_use.size() >= PeerTable::kMaxPeers) by_use.erase(by_use.begin());
      by_use.push_back({k, id, now + lifetime});
    }
    bool Lookup(const PeerKey& k, int32_t& id, uint64_t now) {
      Purge(now);
      size_t i = Index(k);
      if (i == by_use.size()) return false;
      ModelEntry e = by_use[i];
      by_use.erase(by_use.begin() + static_cast<long>(i));
      e.deadline = now + lifetime;
      id = e.id;
      by_use.push_back(e);
      return true;
    }
  };
  PeerTable table(0);
  table.set_lifetime_ms(60000);
  Model model;
  uint64_t rng = 12345, now = 0;
  auto next = [&rng](uint64_t n) {
    rng = rng * 6364136223846793005ull + 1442695040888963407ull;
    return (rng >> 33) % n;
  };
  for (int step = 0; step < 40000; ++step) {
    const IpAddr a = V4(203, 0, static_cast<uint8_t>(next(40)), 5);
    const uint16_t port = static_cast<uint16_t>(6881 + next(60));
    const int32_t id = static_cast<int32_t>(next(4));
    switch (next(8)) {
      case 0:
        now += next(5000);
        break;
      case 1:
      case 2: {
        int32_t got = -1;
        PeerKey k{a, port, kTransportTcp};
        int32_t want = -1;
        const bool expected = model.Lookup(k, want, now);
        // The table looks at both ends; the source here is never learnt.
        Tuple t = Towards(a, port);
        ASSERT_EQ(table.Lookup(kTransportTcp, t, got, now), expected) << step;
        if (expected) {
          ASSERT_EQ(got, want) << step;
        }
        break;
      }
      default:
        // Asking for the entry first, as an event's handler does, changes nothing.
        if (step % 2) table.Prefetch(Record(a, port, kPeerBothTransports, id));
        table.Learn(Record(a, port, kTransportTcp, id), now);
        model.Store(PeerKey{a, port, kTransportTcp}, id, now);
    }
    ASSERT_EQ(table.size(), model.by_use.size()) << step;
  }
}

// At the bound every new peer is learnt and the least recently used one
// goes, however long the table has been full.
TEST(BittorrentPeerTable, StaysFullAndKeepsLearningPastItsBound) {
  PeerTable table(0);
  auto peer = [](uint32_t i) { return IpAddr(0, 0x0C000000u + i); };
  const uint32_t bound = PeerTable::kMaxPeers;
  const uint32_t taught = 3 * bound;
  for (uint32_t i = 0; i < taught; ++i) table.Learn(Record(peer(i), 6881, kTransportTcp, 0), 1);
  EXPECT_EQ(table.size(), PeerTable::kMaxPeers);
  int32_t id = 0;
  for (uint32_t i : {0u, taught - bound - 1})
    EXPECT_FALSE(table.Lookup(kTransportTcp, Towards(peer(i), 6881), id, 1)) << i;
  for (uint32_t i : {taught - bound, taught - 1})
    EXPECT_TRUE(table.Lookup(kTransportTcp, Towards(peer(i), 6881), id, 1)) << i;
}

TEST(BittorrentPeerEvent, WireForm) {
  const PeerRecord r = Record(V4(203, 0, 113, 5), 6881, kPeerBothTransports, 0);
  uint8_t wire[kPeerWireSize];
  ASSERT_EQ(SerializedPeerSize(sizeof r), kPeerWireSize);
  ASSERT_TRUE(SerializePeers(&r, sizeof r, wire, sizeof wire));
  const Bytes expected = Bytes(12, '\0') + Ipv4(203, 0, 113, 5) + "\x1A\xE1" + Bytes(1, '\0') + Bytes(4, '\0');
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(wire), sizeof wire), expected);
  PeerRecord back;
  ASSERT_TRUE(DeserializePeers(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.address, r.address);
  EXPECT_EQ(back.port, 6881);
  EXPECT_EQ(back.transport, 0);
  EXPECT_EQ(back.protocol_id, 0);

  const PeerRecord named = Record(IpAddr(0x20010DB800000000, 9), 443, kTransportUdp, -5);
  ASSERT_TRUE(SerializePeers(&named, sizeof named, wire, sizeof wire));
  ASSERT_TRUE(DeserializePeers(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.address, named.address);
  EXPECT_EQ(back.port, 443);
  EXPECT_EQ(back.transport, kTransportUdp);
  EXPECT_EQ(back.protocol_id, -5);
}

TEST(BittorrentPeerEvent, Sizes) {
  EXPECT_EQ(SerializedPeerSize(0), kPeerWireSize);
  EXPECT_EQ(SerializedPeerSize(3 * sizeof(PeerRecord) + 1), 3 * kPeerWireSize);
  EXPECT_EQ(DeserializedPeerSize(0), sizeof(PeerRecord));
  EXPECT_EQ(DeserializedPeerSize(46), 2 * sizeof(PeerRecord));
  EXPECT_EQ(DeserializedPeerSize(50), 2 * sizeof(PeerRecord));
  PeerRecord two[2];
  const uint8_t wire[50] = {};
  EXPECT_TRUE(DeserializePeers(wire, sizeof wire, two, sizeof two));
  EXPECT_FALSE(DeserializePeers(wire, sizeof wire, two, sizeof(PeerRecord)));  // no room for the second
}

// ---- the tracker registry ----

struct HostText {
  explicit HostText(const std::string& text) { EXPECT_TRUE(b.Append(text.data(), text.size())); }
  FlowString value() { return FlowString(&b, 0, b.Size()); }
  FlowBuffer b;
};

TEST(BittorrentTrackerRegistry, GlobsAgainstHosts) {
  TrackerRegistry registry;
  ASSERT_TRUE(registry.Insert(lyx::string("*.blizzard.com"), 11));
  ASSERT_TRUE(registry.Insert(lyx::string("tracker.example.org"), 12));
  ASSERT_TRUE(registry.Insert(lyx::string("announce.*"), 13));
  EXPECT_FALSE(registry.Insert(lyx::string("*.blizzard.com"), 14));
  EXPECT_FALSE(registry.Insert(lyx::string(""), 15));
  struct Case {
    const char* host;
    int32_t id;
  };
  const Case cases[] = {
      {"us.tracker.blizzard.com", 11},
      {"blizzard.com", 0},                    // shorter than the pattern's text
      {"US.TRACKER.BLIZZARD.COM", 0},         // case counts
      {"us.tracker.blizzard.com:3724", 0},    // "*." patterns see the port
      {"tracker.example.org", 12},
      {"tracker.example.org:6969", 12},       // a value that begins with the name matches it
      {"tracker.example.org.evil", 12},
      {"tracker.example.or", 0},
      {"Tracker.example.org", 0},
      {"announce.example.net", 13},
      {"announce.", 13},
      {"announce", 0},
      {"other.example.net", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    HostText h(c.host);
    EXPECT_EQ(registry.Find(h.value()), c.id) << c.host;
  }
  EXPECT_TRUE(registry.Erase(lyx::string("*.blizzard.com")));
  EXPECT_FALSE(registry.Erase(lyx::string("*.blizzard.com")));
  HostText h("us.tracker.blizzard.com");
  EXPECT_EQ(registry.Find(h.value()), 0);
}

// The order itself: before, after, or matching.
TEST(BittorrentTrackerRegistry, HostPatternOrder) {
  struct Case {
    const char* pattern;
    const char* host;
    int sign;
  };
  const Case cases[] = {
      {"*", "anything", -1},          {"*.b.com", "a.b.com", 0},     {"*.b.com", ".b.co", -1},
      {"*.b.com", "a.b.con", 1},      {"*.b.com", "a.b.coa", -1},     {"b.com", "a.com", -1},
      {"b.com", "c.com", 1},          {"b.com", "b.co", -1},         {"b.com", "b.com:80", 0},
      {"b.*", "b.net", 0},            {"b.*", "b", -1},              {"b.com", "", -1},
  };
  for (const Case& c : cases) {
    HostText h(c.host);
    const int order = HostPatternOrder(lyx::string(c.pattern), h.value());
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.sign) << c.pattern << " " << c.host;
  }
}

// ---- the plug-in on the test thread ----

class BittorrentTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetAggressiveness("2");
    EXPECT_TRUE(Configuration::Update("bittorrent.peer_timeout", "300"));
  }
  BittorrentInspector& own() { return *rig_.own(); }
  static void SetAggressiveness(const char* level) {
    ASSERT_TRUE(Configuration::Update("bittorrent.aggressiveness", level));
  }
  // The peers the table holds after the posted events arrived.
  uint64_t Learnt() {
    DeliverPendingEvents();
    return own().peers().size();
  }
  bool Known(const IpAddr& a, uint16_t port, uint8_t transport) {
    DeliverPendingEvents();
    int32_t id = 0;
    return own().peers().Lookup(transport, Towards(a, port), id, now());
  }

  EventDelivery delivery_;
  const bool http_named_ = RegisterProtocol("HTTP");
  PortRuleRig<BittorrentInspector> rig_{&BittorrentInspector::InitPlugin};
};

TEST_F(BittorrentTest, SettingsReachTheInstance) {
  EXPECT_EQ(own().aggressiveness(), 2);
  EXPECT_EQ(own().peers().lifetime_ms(), 300000u);
  SetAggressiveness("1");
  EXPECT_EQ(own().aggressiveness(), 1);
  EXPECT_TRUE(Configuration::Update("bittorrent.peer_timeout", "60"));
  EXPECT_EQ(own().peers().lifetime_ms(), 60000u);
  EXPECT_FALSE(Configuration::Update("bittorrent.peer_timeout", "30"));
  EXPECT_EQ(own().peers().lifetime_ms(), 60000u);
}

TEST_F(BittorrentTest, PortRulesComeAndGoWithTheInstance) {
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  PluginEntries<BittorrentInspector>::DestroyInstance();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  ASSERT_TRUE(PluginEntries<BittorrentInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<BittorrentInspector>::RegisterInterfaces());
  ASSERT_TRUE(PluginEntries<BittorrentInspector>::BindInstance());
}

TEST_F(BittorrentTest, TrackerInterfaceIsPublished) {
  auto* trackers = InterfaceBroker::Get<IRegisterTorrentTracker>(kModuleBittorrent, kIfaceTorrentTracker);
  ASSERT_NE(trackers, nullptr);
  EXPECT_TRUE(trackers->Register(lyx::string("*.tracker.example"), 42));
  EXPECT_FALSE(trackers->Register(lyx::string("*.tracker.example"), 43));
  EXPECT_FALSE(trackers->Register(lyx::string(""), 43));
  EXPECT_EQ(own().trackers().size(), 1u);
  trackers->Unregister(lyx::string("*.tracker.example"));
  trackers->Unregister(lyx::string("never.registered"));
  EXPECT_EQ(own().trackers().size(), 0u);
}

TEST_F(BittorrentTest, PostedPeersReachTheTableInBatches) {
  std::vector<PeerRecord> records;
  for (uint32_t i = 0; i < 600; ++i) records.push_back(Record(IpAddr(0, 0x0C000000u + i), 6881, kTransportTcp, 0));
  records.push_back(Record(V4(239, 1, 1, 1), 6881, kTransportTcp, 0));  // left out
  own().LearnPeers(records.data(), static_cast<uint32_t>(records.size()));
  EXPECT_EQ(Learnt(), 600u);
}

// ---- payload recognition ----

struct Piece {
  uint8_t direction;
  Bytes bytes;
};

struct FlowCase {
  const char* what;
  uint8_t transport;
  uint16_t port;
  std::vector<Piece> pieces;
  uint32_t last_state;
  std::string names;
};

std::vector<uint32_t> SendAll(Wire& w, const std::vector<Piece>& pieces) {
  std::vector<uint32_t> states;
  for (const Piece& p : pieces) states.push_back(w.Send(p.direction, p.bytes));
  return states;
}

const Bytes kHandshake = Bytes("\x13") + "BitTorrent protocol";
const Bytes kDhtGetPeers = "d1:ad2:id20:abcdefghij0123456789" "9:info_hash20:mnopqrstuvwxyz123456e1:q9:get_peers1:t2:aa1:y1:qe";
const Bytes kDhtPing = "d1:ad2:id20:abcdefghij0123456789e1:q4:ping1:t2:aa1:y1:qe";
const Bytes kUdpTrackerConnect = Bytes("\x00\x00\x04\x17\x27\x10\x19\x80", 8) + U32(0) + U32(0x1234);

// An Azureus request of version 8: connection identifier, action,
// transaction, version, the instance's address and identifier.
Bytes AzureusRequest(uint32_t action, uint32_t transaction) {
  return Bytes("\x81\x02\x03\x04\x05\x06\x07\x08", 8) + U32(action) + U32(transaction) + "\x08" + "\x04" +
         Ipv4(10, 0, 0, 1) + U16(6881) + U32(0xCAFE) + Bytes(8, 'x');
}
Bytes AzureusPingReply(uint32_t transaction) {
  return U32(1025) + U32(transaction) + Bytes("\x81\x02\x03\x04\x05\x06\x07\x08", 8) + "\x08" + Bytes(4, 'y');
}

TEST_F(BittorrentTest, PayloadForms) {
  const Bytes lsd = "BT-SEARCH * HTTP/1.1\r\nHost: 239.192.152.143:6771\r\nPort: 6881\r\nInfohash: 0123\r\n\r\n";
  const std::vector<FlowCase> cases = {
      {"dht get_peers", kTransportUdp, 50000, {{0, kDhtGetPeers}}, kKeepFollow, "IP UDP BITTORRE"},
      {"dht query without get_peers", kTransportUdp, 50000, {{0, kDhtPing}}, kDone, "IP UDP BITTORRE"},
      {"bencoded dictionary", kTransportUdp, 50000, {{0, "d1:rd2:id20:abcdefghij0123456789ee"}}, kDone,
       "IP UDP BITTORRE"},
      {"udp tracker connect", kTransportUdp, 6969, {{0, kUdpTrackerConnect}}, kKeepFollow, "IP UDP BITTORRE"},
      {"udp tracker connect, one byte more", kTransportUdp, 6969, {{0, kUdpTrackerConnect + "x"}}, kMoreData,
       "IP UDP"},
      {"handshake at 20 over udp", kTransportUdp, 50000, {{0, Bytes(20, 'u') + kHandshake}}, kDone,
       "IP UDP BITTORRE"},
      {"handshake at 60 over udp", kTransportUdp, 50000, {{0, Bytes(60, 'u') + kHandshake}}, kDone,
       "IP UDP BITTORRE"},
      {"utorrent peer id", kTransportUdp, 6969, {{0, Bytes(36, 'a') + "-UT3500-abcdefghijkl"}}, kDone,
       "IP UDP BITTORRE"},
      {"azureus ping then find-node", kTransportUdp, 50000,
       {{0, AzureusRequest(1024, 100)}, {0, AzureusRequest(1028, 101)}}, kKeepFollow, "IP UDP BITTORRE"},
      {"azureus ping then a request too far on", kTransportUdp, 50000,
       {{0, AzureusRequest(1024, 100)}, {0, AzureusRequest(1028, 100 + 4000)}}, kMoreData, "IP UDP"},
      {"azureus ping and its reply", kTransportUdp, 50000, {{0, AzureusRequest(1024, 100)}, {1, AzureusPingReply(100)}},
       kKeepFollow, "IP UDP BITTORRE"},
      {"azureus reply to another transaction", kTransportUdp, 50000,
       {{0, AzureusRequest(1024, 100)}, {1, AzureusPingReply(99)}}, kMoreData, "IP UDP"},
      {"local discovery to unicast", kTransportUdp, 6771, {{0, lsd}}, kMoreData, "IP UDP"},
      {"tcp handshake", kTransportTcp, 51413, {{0, kHandshake + Bytes(8, '\0')}}, kDone, "IP TCP BITTORRE"},
      {"tcp handshake at 20", kTransportTcp, 51413, {{0, Bytes(20, 'z') + kHandshake}}, kDone, "IP TCP BITTORRE"},
      {"tcp handshake at 60 is not tcp's", kTransportTcp, 51413, {{0, Bytes(60, 'z') + kHandshake}}, kMoreData,
       "IP TCP"},
      {"tcp handshake cut short", kTransportTcp, 51413, {{0, kHandshake.substr(0, 12)}}, kMoreData, "IP TCP"},
      {"extension handshake", kTransportTcp, 51413,
       {{0, U32(30) + "\x14" + Bytes(1, '\0') + "d1:ei0e1:md6:ut_pexi1ee1:pi6881ee"}}, kKeepFollow,
       "IP TCP BITTORRE"},
      {"unrelated", kTransportTcp, 51413, {{0, "GET / HTTP/1.1\r\n"}}, kMoreData, "IP TCP"},
  };
  for (const FlowCase& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(c.transport, c.port);
    const std::vector<uint32_t> states = SendAll(*w, c.pieces);
    EXPECT_EQ(states.back(), c.last_state) << c.what;
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.what;
  }
}

TEST_F(BittorrentTest, LocalServiceDiscoveryOnTheMulticastGroup) {
  SetAggressiveness("1");
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 6771, 6771);
  w->tuple.dst = V4(239, 192, 152, 143);
  EXPECT_EQ(w->Send(0, "BT-SEARCH * HTTP/1.1\r\nHost: 239.192.152.143:6771\r\nport: 6881\r\n\r\n"), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP HTTP BITTORRE");
  EXPECT_TRUE(Known(V4(10, 0, 0, 1), 6881, kTransportTcp));
  EXPECT_TRUE(Known(V4(10, 0, 0, 1), 6881, kTransportUdp));

  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportUdp, 6771, 6772);
  other->tuple.dst = V4(239, 192, 152, 143);
  other->Send(0, "M-SEARCH * HTTP/1.1\r\nPort: 6881\r\n\r\n");
  EXPECT_EQ(ProtocolNames(other->app_stack), "IP UDP");
}

TEST_F(BittorrentTest, AFlowThatShowsNothingIsGivenUpAfterTwentyPackets) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 51413);
  for (int i = 1; i < 20; ++i) ASSERT_EQ(w->Send(0, "nothing to see"), kMoreData) << i;
  EXPECT_EQ(w->Send(0, "nothing to see"), kDone);  // the refusal empties the chain
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP");
}

TEST_F(BittorrentTest, RecognisedFlowsTeachTheirPeerAndLaterFlowsAreNamedAtOnce) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 51413);
  w->Send(0, kHandshake);
  EXPECT_TRUE(Known(V4(192, 0, 2, 1), 51413, kTransportTcp));
  lyx::intrusive_ptr<Wire> later = FlowTo(kTransportTcp, 51413, 40001);
  EXPECT_EQ(later->Send(0, "\x01\x02"), kDone);
  EXPECT_EQ(ProtocolNames(later->app_stack), "IP TCP BITTORRE");
}

TEST_F(BittorrentTest, AggressivenessDecidesWhatIsLearnt) {
  struct Case {
    const char* level;
    uint64_t learnt;
    uint32_t state;
  };
  // A get_peers query teaches its destination from level 2 only and is
  // followed from level 1 on.
  for (const Case& c : {Case{"0", 0, kDone}, Case{"1", 0, kKeepFollow}, Case{"2", 1, kKeepFollow}}) {
    SetAggressiveness(c.level);
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 50000);
    EXPECT_EQ(w->Send(0, kDhtGetPeers), c.state) << c.level;
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP BITTORRE") << c.level;
    EXPECT_EQ(Learnt(), c.learnt) << c.level;
  }
}

TEST_F(BittorrentTest, NothingIsFollowedWithoutTheFollowFlag) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 50000);
  w->flags &= ~uint32_t{ConnFlags::Follow};
  EXPECT_EQ(w->Send(0, kDhtGetPeers), kDone);
}

// ---- harvesting ----

TEST_F(BittorrentTest, HashTableValuesList) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 50000);
  ASSERT_EQ(w->Send(0, kDhtGetPeers), kKeepFollow);
  Learnt();  // the query's destination
  const Bytes v6 = Bytes("\x20\x01\x0d\xb8", 4) + Bytes(11, '\0') + "\x07" + U16(6883);
  const Bytes reply = "d1:rd2:id20:abcdefghij01234567895:token8:aoeusnth6:valuesl6:" +
                      Compact(Ipv4(198, 51, 100, 1), 6881) + "6:" + Compact(Ipv4(0, 0, 0, 0), 1) + "6:" +
                      Compact(Ipv4(198, 51, 100, 2), 6882) + "18:" + v6 + "ee1:t2:aa1:y1:re";
  w->Send(1, reply);
  EXPECT_TRUE(Known(V4(198, 51, 100, 1), 6881, kTransportTcp));
  EXPECT_TRUE(Known(V4(198, 51, 100, 2), 6882, kTransportUdp));
  EXPECT_TRUE(Known(IpAddr(0x20010DB800000000, 7), 6883, kTransportTcp));
  EXPECT_EQ(Learnt(), 1u + 3 * 2);
}

TEST_F(BittorrentTest, HashTableValuesListCutShortReadsOnlyWholeItems) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 50000);
  ASSERT_EQ(w->Send(0, kDhtGetPeers), kKeepFollow);
  const uint64_t before = Learnt();
  w->Send(1, "d1:rd6:valuesl6:" + Compact(Ipv4(198, 51, 100, 1), 6881) + "6:\xC6\x33" + "18:");
  EXPECT_EQ(Learnt(), before + 2);
}

TEST_F(BittorrentTest, UdpTrackerAnnounceReply) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 6969);
  ASSERT_EQ(w->Send(0, kUdpTrackerConnect), kKeepFollow);
  EXPECT_EQ(w->Send(1, U32(0) + U32(0x1234) + U32(0xAAAA) + U32(0xBBBB)), kKeepFollow);  // the connect reply
  EXPECT_EQ(Learnt(), 0u);
  const Bytes peers = Compact(Ipv4(198, 51, 100, 1), 6881) + Compact(Ipv4(198, 51, 100, 2), 6882) +
                      Compact(Ipv4(198, 51, 100, 3), 6883);
  w->Send(1, U32(1) + U32(0x1235) + U32(1800) + U32(3) + U32(10) + peers + "\x01\x02\x03\x04");
  EXPECT_EQ(Learnt(), 3u * 2);
  EXPECT_TRUE(Known(V4(198, 51, 100, 3), 6883, kTransportUdp));
}

// A find-node reply of version 13 with no network-coordinate entries and
// the contacts given.
Bytes AzureusFindNodeReply(uint32_t transaction, const std::vector<Bytes>& contacts) {
  Bytes r = U32(1029) + U32(transaction) + Bytes("\x81\x02\x03\x04\x05\x06\x07\x08", 8) + "\x0d" + Bytes(4, 'h') +
            Bytes(16, 'b') + Bytes(1, '\0') + U16(static_cast<uint16_t>(contacts.size()));
  for (const Bytes& c : contacts) r += c;
  return r;
}
Bytes AzureusContact(const Bytes& address, uint16_t port) {
  return Bytes("\x01\x0d", 2) + static_cast<char>(address.size()) + address + U16(port);
}

TEST_F(BittorrentTest, AzureusFindNodeReply) {
  SetAggressiveness("1");
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 50000);
  ASSERT_EQ(w->Send(0, AzureusRequest(1024, 100)), kMoreData);
  ASSERT_EQ(w->Send(1, AzureusPingReply(100)), kKeepFollow);
  w->Send(0, AzureusRequest(1028, 101));
  w->Send(1, AzureusFindNodeReply(101, {AzureusContact(Ipv4(198, 51, 100, 1), 6881),
                                        AzureusContact(Ipv4(198, 51, 100, 2), 6882)}));
  EXPECT_EQ(Learnt(), 2u * 2);
  // A contact of an unknown address length spoils the whole reply.
  w->Send(1, AzureusFindNodeReply(102, {AzureusContact(Ipv4(198, 51, 100, 3), 6881),
                                        AzureusContact(Bytes(5, 'q'), 6882)}));
  EXPECT_EQ(Learnt(), 2u * 2);
}

// The extension-protocol message of a peer exchange with the IPv4 list.
Bytes PexMessage(const Bytes& added) {
  const Bytes body = Bytes("\x14\x01", 2) + "d5:added" + std::to_string(added.size()) + ":" + added +
                     "7:added.f" + std::to_string(added.size() / 6) + ":" + Bytes(added.size() / 6, '\0') + "e";
  return U32(static_cast<uint32_t>(body.size())) + body;
}

TEST_F(BittorrentTest, PeerExchangeCutAcrossSegments) {
  SetAggressiveness("1");
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 51413);
  ASSERT_EQ(w->Send(0, U32(30) + "\x14" + Bytes(1, '\0') + "d1:ei0e1:md6:ut_pexi1ee1:pi6881ee"), kKeepFollow);
  const Bytes message = PexMessage(Compact(Ipv4(198, 51, 100, 1), 6881) + Compact(Ipv4(198, 51, 100, 2), 6882));
  const size_t cut = message.find("added12:") + 8 + 8;
  w->Send(1, message.substr(0, cut));
  EXPECT_EQ(Learnt(), 0u);
  w->Send(1, message.substr(cut));
  EXPECT_EQ(Learnt(), 2u * 2);
  EXPECT_TRUE(Known(V4(198, 51, 100, 2), 6882, kTransportTcp));
}

TEST_F(BittorrentTest, PeerExchangeBoundsAndDamage) {
  SetAggressiveness("1");
  const Bytes handshake = U32(30) + "\x14" + Bytes(1, '\0') + "d1:ei0e1:md6:ut_pexi1ee1:pi6881ee";
  const Bytes two = Compact(Ipv4(198, 51, 100, 1), 6881) + Compact(Ipv4(198, 51, 100, 2), 6882);
  struct Case {
    const char* what;
    Bytes message;
  };
  const Case cases[] = {
      {"a wire length of 70000 stops the packet", U32(70000) + PexMessage(two)},
      {"a list that is not whole entries", PexMessage(two + "x")},
      {"a list longer than 1024 bytes", U32(2000) + Bytes("\x14\x01", 2) + "d5:added1026:" + Bytes(1026, 'p')},
      {"a list whose length has no colon", U32(20) + Bytes("\x14\x01", 2) + "d5:added12"},
      {"a list longer than the message says, never completed", U32(40) + Bytes("\x14\x01", 2) + "d5:added600:" + two},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 51413);
    ASSERT_EQ(w->Send(0, handshake), kKeepFollow) << c.what;
    w->Send(1, c.message);
    EXPECT_EQ(Learnt(), 0u) << c.what;
  }
}

TEST_F(BittorrentTest, PeerExchangeWaitIsBounded) {
  SetAggressiveness("1");
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 51413);
  ASSERT_EQ(w->Send(0, U32(30) + "\x14" + Bytes(1, '\0') + "d1:ei0e1:md6:ut_pexi1ee1:pi6881ee"), kKeepFollow);
  // A list that claims 1020 bytes, then more and more bytes: what is kept
  // for it stays within a few kilobytes.
  w->Send(1, U32(2000) + Bytes("\x14\x01", 2) + "d5:added1020:");
  for (int i = 0; i < 10; ++i) {
    w->Send(1, Bytes(1000, 'f'));
    EXPECT_LE(w->buffers[1].Size(), 5000u) << i;
  }
}

// ---- the announce reply ----

class AnnounceReply : public BittorrentTest {
 protected:
  // Each piece appended to the reply buffer and read; the answers.
  std::vector<bool> Read(const std::vector<Bytes>& pieces) {
    lyx::intrusive_ptr<BittorrentDpi> dpi(new (kLocalPool) BittorrentDpi(&own(), 0));
    FlowBuffer reply;
    std::vector<bool> complete;
    for (const Bytes& p : pieces) {
      EXPECT_TRUE(reply.Append(p.data(), p.size()));
      complete.push_back(dpi->ParsePeers(reply));
    }
    return complete;
  }
};

TEST_F(AnnounceReply, CompactLists) {
  const Bytes two = Compact(Ipv4(198, 51, 100, 1), 6881) + Compact(Ipv4(198, 51, 100, 2), 6882);
  EXPECT_EQ(Read({"d8:completei3e8:intervali1800e5:peers12:" + two + "e"}), std::vector<bool>{true});
  EXPECT_EQ(Learnt(), 2u * 2);
  EXPECT_TRUE(Known(V4(198, 51, 100, 2), 6882, kTransportUdp));
}

TEST_F(AnnounceReply, Ipv6List) {
  const Bytes peer = Bytes("\x20\x01\x0d\xb8", 4) + Bytes(11, '\0') + "\x05" + U16(51413);
  EXPECT_EQ(Read({"d8:intervali1800e6:peers618:" + peer + "e"}), std::vector<bool>{true});
  EXPECT_TRUE(Known(IpAddr(0x20010DB800000000, 5), 51413, kTransportTcp));
}

TEST_F(AnnounceReply, SplitListIsReadAsItComes) {
  const Bytes two = Compact(Ipv4(198, 51, 100, 1), 6881) + Compact(Ipv4(100, 64, 0, 9), 6882);
  // Cut in the key, in the length, and inside the second entry: each piece
  // teaches the entries it completes.  An entry whose first byte is 'd'
  // (100.x.x.x) is an entry like any other.
  lyx::intrusive_ptr<BittorrentDpi> dpi(new (kLocalPool) BittorrentDpi(&own(), 0));
  FlowBuffer reply;
  const Bytes pieces[] = {"d8:intervali1800e5:pe", "ers1", "2:" + two.substr(0, 8), two.substr(8) + "e"};
  const bool complete[] = {false, false, false, true};
  const uint64_t learnt[] = {0, 0, 1, 2};
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(reply.Append(pieces[i].data(), pieces[i].size()));
    EXPECT_EQ(dpi->ParsePeers(reply), complete[i]) << i;
    EXPECT_EQ(Learnt(), learnt[i] * 2) << i;  // each peer for TCP and UDP
  }
  EXPECT_TRUE(Known(V4(198, 51, 100, 1), 6881, kTransportUdp));
  EXPECT_TRUE(Known(V4(100, 64, 0, 9), 6882, kTransportTcp));
}

// Damaged or cut strings teach the whole entries they hold, and nothing
// past the buffered bytes.  Each case lists fresh peers (reply: head, the
// first `bytes` of two entries, tail).
TEST_F(AnnounceReply, DamagedAndCutLists) {
  struct Case {
    const char* what;
    const char* head;
    size_t bytes;
    const char* tail;
    bool complete;
    uint64_t peers;
  };
  const Case cases[] = {
      {"length past the end", "d5:peers18:", 12, "e", false, 2},
      {"cut inside the second entry", "d5:peers12:", 8, "", false, 1},
      {"cut right after the length", "d5:peers12:", 0, "", false, 0},
      {"not whole entries", "d5:peers13:", 12, "xe", true, 2},
      {"shorter than one entry", "d5:peers5:", 5, "e", true, 0},
      {"huge but 32-bit", "d5:peers4000000000:", 12, "e", false, 2},
      {"negative length", "d5:peers-12:", 12, "e", true, 0},
      {"length above 32 bits", "d5:peers99999999999:", 12, "e", true, 0},
      {"more than fifteen digits", "d5:peers0000000000000000012:", 12, "e", true, 0},
      {"empty list", "d5:peers0:", 0, "e", true, 0},
      {"no key", "d8:intervali1800e", 12, "e", false, 0},
      {"no colon", "d5:peers12", 0, "", false, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    const uint8_t net = static_cast<uint8_t>(++i);
    const Bytes two = Compact(Ipv4(198, 18, net, 1), 6881) + Compact(Ipv4(198, 18, net, 2), 6882);
    const uint64_t before = Learnt();
    EXPECT_EQ(Read({c.head + two.substr(0, c.bytes) + c.tail}), std::vector<bool>{c.complete}) << c.what;
    EXPECT_EQ(Learnt() - before, c.peers * 2) << c.what;  // each peer for TCP and UDP
  }
  // An unspecified address is passed over, not learnt.
  const uint64_t before = Learnt();
  EXPECT_EQ(Read({"d5:peers6:" + Compact(Ipv4(0, 0, 0, 0), 6881) + "e"}), std::vector<bool>{true});
  EXPECT_EQ(Learnt(), before);
}

// A reply cut right after its length goes on from the entries' start with
// the next piece: the key and the length are never read as entries.
TEST_F(AnnounceReply, EntriesAfterAnEmptyPiece) {
  const Bytes peer = Compact(Ipv4(198, 51, 100, 7), 6881);
  EXPECT_EQ(Read({"d5:peers6:", peer + "e"}), (std::vector<bool>{false, true}));
  EXPECT_EQ(Learnt(), 2u);
  EXPECT_TRUE(Known(V4(198, 51, 100, 7), 6881, kTransportTcp));
}

}  // namespace
}  // namespace zorv::testing

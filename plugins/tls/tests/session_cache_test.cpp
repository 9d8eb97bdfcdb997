// The session cache: stores and renames through replicated events, the
// key's hash and equality, LRU eviction at the limit, the payload checks
// and the wire form, the "tls.session_limit" setting.
#include <gtest/gtest.h>

#include <string>

#include "zorv/host_services.h"
#include "session_cache.h"
#include "tls_inspector.h"
#include "zorv/configuration.h"
#include "zorv/protocol.h"

namespace zorv {
namespace tls {
namespace {

const IpAddr kClientA(0, 0x0A000001);
const IpAddr kClientB(0, 0x0A000002);

lyx::string Id(const std::string& s) { return lyx::string(s.data(), s.size()); }

AppStack Stack(std::initializer_list<int32_t> ids, int32_t current) {
  AppStack s;
  for (int32_t id : ids) s.Push(id, true);
  s.SetCurrent(current);
  return s;
}

std::vector<int32_t> Entries(const AppStack* s) {
  std::vector<int32_t> out;
  if (s)
    for (int32_t id : *s) out.push_back(id);
  return out;
}

class SessionCacheTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(SessionCache::InitPlugin());
    RegisterProtocol("SSL");
    RegisterProtocol("FACEBOOK");
    RegisterProtocol("HTTP");
  }
  void SetUp() override {
    StartEventDelivery();
    cache = new (kLocalPool) SessionCache();
    ASSERT_TRUE(cache->InitThread());
    ssl = GetProtocolId("SSL");
    facebook = GetProtocolId("FACEBOOK");
    http = GetProtocolId("HTTP");
  }
  void TearDown() override {
    cache->ExitThread();
    DeliverPendingEvents();
    StopEventDelivery();
    Configuration::Update(SessionCache::kLimitKey, "8192");
  }
  void Store(const IpAddr& client, const std::string& id, const AppStack& stack) {
    ASSERT_TRUE(SessionCache::PostStore(client, Id(id), stack, ssl));
    DeliverPendingEvents();
  }

  lyx::intrusive_ptr<SessionCache> cache;
  int32_t ssl = 0, facebook = 0, http = 0;
};

TEST_F(SessionCacheTest, StoredSessionIsFoundForItsClientOnly) {
  Store(kClientA, "session-X", Stack({101, 102, 103, ssl, facebook}, facebook));
  const AppStack* hit = cache->Lookup(kClientA, Id("session-X"));
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(Entries(hit), (std::vector<int32_t>{facebook}));
  EXPECT_EQ(hit->Current(), facebook);
  EXPECT_EQ(cache->Lookup(kClientB, Id("session-X")), nullptr);
  EXPECT_EQ(cache->Lookup(kClientA, Id("session-Y")), nullptr);
  EXPECT_EQ(cache->Lookup(kClientA, Id("session-")), nullptr);
}

TEST_F(SessionCacheTest, WhatIsStored) {
  // Nothing above SSL: nothing to store.
  EXPECT_FALSE(SessionCache::PostStore(kClientA, Id("a"), Stack({101, 102, ssl}, ssl), ssl));
  // No SSL entry: the whole stack.
  Store(kClientA, "b", Stack({facebook, http}, http));
  EXPECT_EQ(Entries(cache->Lookup(kClientA, Id("b"))), (std::vector<int32_t>{facebook, http}));
  // Identifiers with NUL bytes are whole keys.
  Store(kClientA, std::string("\0\1\0", 3), Stack({ssl, http}, http));
  EXPECT_NE(cache->Lookup(kClientA, Id(std::string("\0\1\0", 3))), nullptr);
  EXPECT_EQ(cache->Lookup(kClientA, Id(std::string("\0\1", 2))), nullptr);
  // An existing key is left alone.
  Store(kClientA, "b", Stack({ssl, facebook}, facebook));
  EXPECT_EQ(Entries(cache->Lookup(kClientA, Id("b"))), (std::vector<int32_t>{facebook, http}));
}

TEST_F(SessionCacheTest, PayloadSizeLimit) {
  AppStack one = Stack({ssl, http}, http);
  EXPECT_TRUE(SessionCache::PostStore(kClientA, Id(std::string(1020, 's')), one, ssl));   // 24 + 4 + 1020
  EXPECT_FALSE(SessionCache::PostStore(kClientA, Id(std::string(1021, 's')), one, ssl));  // 1049
  EXPECT_FALSE(SessionCache::PostStore(kClientA, Id(std::string(2000, 's')), one, ssl));  // an SSLv2 id
  EXPECT_TRUE(SessionCache::PostRename(kClientA, Id(std::string(500, 'o')), Id(std::string(524, 'n'))));
  EXPECT_FALSE(SessionCache::PostRename(kClientA, Id(std::string(500, 'o')), Id(std::string(525, 'n'))));
  DeliverPendingEvents();
  EXPECT_NE(cache->Lookup(kClientA, Id(std::string(1020, 's'))), nullptr);
}

TEST_F(SessionCacheTest, RenameMovesTheStack) {
  Store(kClientA, "old", Stack({ssl, facebook}, facebook));
  ASSERT_TRUE(SessionCache::PostRename(kClientA, Id("old"), Id("new")));
  DeliverPendingEvents();
  EXPECT_EQ(cache->Lookup(kClientA, Id("old")), nullptr);
  const AppStack* moved = cache->Lookup(kClientA, Id("new"));
  EXPECT_EQ(Entries(moved), (std::vector<int32_t>{facebook}));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->Current(), facebook);

  // Onto a key that exists: the old one goes, the new one keeps its stack.
  Store(kClientA, "other", Stack({ssl, http}, http));
  ASSERT_TRUE(SessionCache::PostRename(kClientA, Id("other"), Id("new")));
  DeliverPendingEvents();
  EXPECT_EQ(cache->Lookup(kClientA, Id("other")), nullptr);
  EXPECT_EQ(Entries(cache->Lookup(kClientA, Id("new"))), (std::vector<int32_t>{facebook}));
  // Of a session nobody stored: nothing.
  ASSERT_TRUE(SessionCache::PostRename(kClientB, Id("new"), Id("newer")));
  DeliverPendingEvents();
  EXPECT_EQ(cache->Lookup(kClientB, Id("newer")), nullptr);
  EXPECT_EQ(cache->size(), 1u);
}

TEST_F(SessionCacheTest, LimitEvictsTheLeastRecentlyUsed) {
  ASSERT_TRUE(Configuration::Update(SessionCache::kLimitKey, "1024"));
  EXPECT_EQ(cache->limit(), 1024u);
  AppStack stack = Stack({ssl, http}, http);
  for (int i = 0; i < 1023; ++i) ASSERT_TRUE(SessionCache::PostStore(kClientA, Id("s" + std::to_string(i)), stack, ssl));
  DeliverPendingEvents();
  EXPECT_EQ(cache->size(), 1023u);
  ASSERT_NE(cache->Lookup(kClientA, Id("s0")), nullptr);  // now the most recent
  Store(kClientA, "s1023", stack);
  EXPECT_EQ(cache->size(), 1023u);
  EXPECT_NE(cache->Lookup(kClientA, Id("s0")), nullptr);
  EXPECT_EQ(cache->Lookup(kClientA, Id("s1")), nullptr);  // the least recently used went
  EXPECT_NE(cache->Lookup(kClientA, Id("s1023")), nullptr);
}

TEST_F(SessionCacheTest, LimitSetting) {
  for (const char* ok : {"1024", "8192", "262144"}) EXPECT_TRUE(SessionCache::ValidateLimit("k", "", ok)) << ok;
  for (const char* bad : {"1023", "262145", "0", "abc", ""}) EXPECT_FALSE(SessionCache::ValidateLimit("k", "", bad)) << bad;
  EXPECT_FALSE(SessionCache::ValidateLimit("k", "", nullptr));
  EXPECT_EQ(Configuration::GetItem(SessionCache::kLimitKey), "8192");
  EXPECT_FALSE(Configuration::Update(SessionCache::kLimitKey, "100"));
  EXPECT_EQ(cache->limit(), 8192u);
  ASSERT_TRUE(Configuration::Update(SessionCache::kLimitKey, "4096"));
  EXPECT_EQ(cache->limit(), 4096u);
}

TEST_F(SessionCacheTest, KeyHashAndEquality) {
  SessionHash hash;
  EXPECT_EQ(hash(Session(IpAddr(0x100000002, 0x300000004), "abc", 3)), 10u);
  EXPECT_EQ(hash(Session(IpAddr(0, 5), "\x01\x02\x03\x04\x05", 5)), 5u + 0x01020304u);
  EXPECT_EQ(hash(Session(IpAddr(~0ull, ~0ull), "\xFF\xFF\xFF\xFF", 4)), 0xFFFFFFFBu);  // wraps
  EXPECT_TRUE(Session(kClientA, "ab", 2) == Session(kClientA, "ab", 2));
  EXPECT_FALSE(Session(kClientA, "ab", 2) == Session(kClientB, "ab", 2));
  EXPECT_FALSE(Session(kClientA, "ab", 2) == Session(kClientA, "abc", 3));
  EXPECT_TRUE(Session(kClientA, "", 0) == Session(kClientA, "", 0));
}

TEST_F(SessionCacheTest, HostilePayloadsAreChecked) {
  lyx::string store, rename;
  ASSERT_TRUE(SessionCache::BuildStore(kClientA, Id("sess"), Stack({ssl, facebook, http}, http), ssl, store));
  ASSERT_TRUE(SessionCache::BuildRename(kClientA, Id("sess"), Id("next"), rename));
  // Every cut: a store keeps only ids that fit, a rename needs both.
  for (uint32_t n = 0; n <= store.size(); ++n) cache->OnStore(store.c_str(), n);
  for (uint32_t n = 0; n < rename.size(); ++n) cache->OnRename(rename.c_str(), n);
  cache->OnStore(nullptr, 100);
  cache->OnRename(nullptr, 100);
  // Counts that claim more than the payload holds.
  auto with = [](lyx::string p, uint32_t at, uint32_t v) {
    std::string s(p.c_str(), p.size());
    s.replace(at, 4, reinterpret_cast<const char*>(&v), 4);
    return s;
  };
  for (uint32_t v : {4u, 5u, 9u, 0x40000000u, 0xFFFFFFFFu}) {
    std::string bad = with(store, 16, v);
    cache->OnStore(bad.data(), static_cast<uint32_t>(bad.size()));
    if (v == 4) continue;  // a valid length of the rename
    for (uint32_t at : {16u, 20u}) {
      std::string r = with(rename, at, v);
      cache->OnRename(r.data(), static_cast<uint32_t>(r.size()));
    }
  }
  // What fitted: the whole store (its id "sess"), the cuts that ended
  // inside the id (shorter ids), a cut at the ids' end (empty id).
  EXPECT_EQ(Entries(cache->Lookup(kClientA, Id("sess"))), (std::vector<int32_t>{facebook, http}));
  EXPECT_NE(cache->Lookup(kClientA, Id("se")), nullptr);
  EXPECT_EQ(cache->Lookup(kClientA, Id("next")), nullptr);
  cache->OnRename(rename.c_str(), static_cast<uint32_t>(rename.size()));
  EXPECT_NE(cache->Lookup(kClientA, Id("next")), nullptr);
}

TEST_F(SessionCacheTest, WireForm) {
  lyx::string payload;
  ASSERT_TRUE(SessionCache::BuildStore(IpAddr(0x0102030405060708, 0x090A0B0C0D0E0F10), Id("xyz"),
                                       Stack({ssl, http}, http), ssl, payload));
  ASSERT_EQ(payload.size(), 24u + 4 + 3);
  std::string wire(payload.size(), '\0'), back(payload.size(), '\0');
  ASSERT_TRUE(SessionCache::Convert(payload.c_str(), 31, wire.data(), 31, true));
  EXPECT_EQ(wire.substr(0, 24), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10"
                                            "\x00\x00\x00\x01",
                                            20) +
                                    std::string(1, 0) + std::string(1, 0) + std::string(1, 0) + std::string(1, char(http)));
  EXPECT_EQ(wire.substr(24), std::string(payload.c_str() + 24, 7));  // identifiers in host order
  ASSERT_TRUE(SessionCache::Convert(wire.data(), 31, back.data(), 31, false));
  EXPECT_EQ(back, std::string(payload.c_str(), payload.size()));
  EXPECT_FALSE(SessionCache::Convert(payload.c_str(), 31, wire.data(), 30, true));
  EXPECT_FALSE(SessionCache::Convert(payload.c_str(), 23, wire.data(), 31, true));
  EXPECT_EQ(SessionCache::WireSize(31), 31u);
}

TEST_F(SessionCacheTest, ServerSessionIdAgainstTheOffer) {
  Store(kClientA, "cached", Stack({ssl, facebook}, facebook));
  const struct {
    const char* name;
    std::string offered, server;
    std::string id_after;
    bool renamed;
  } cases[] = {
      {"no offer: the server's id", "", "fresh", "fresh", false},
      {"offer not cached: the server's id", "unknown", "fresh", "fresh", false},
      {"cached offer resumed", "cached", "cached", "", false},
      {"cached offer refused", "cached", "renamed", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lyx::string id = Id(c.offered);
    bool present = false;
    cache->OnServerSessionId(kClientA, Id(c.server), id, present);
    EXPECT_TRUE(present);
    EXPECT_EQ(std::string(id.c_str(), id.size()), c.id_after);
    DeliverPendingEvents();
    EXPECT_EQ(cache->Lookup(kClientA, Id("renamed")) != nullptr, c.renamed);
  }
  lyx::string id = Id("kept");
  bool present = false;
  cache->OnServerSessionId(kClientA, Id(""), id, present);  // no id from the server
  EXPECT_FALSE(present);
  EXPECT_EQ(id, "kept");
}

TEST_F(SessionCacheTest, StoreSessionAtTheEnd) {
  lyx::string id = Id("s1");
  SessionCache::StoreSession(kClientA, id, Stack({101, ssl}, ssl), ssl);  // nothing above SSL
  EXPECT_EQ(id, "s1");
  // A connection found not TLS before it was named SSL: only its layers.
  SessionCache::StoreSession(kClientA, id, Stack({101, 102, 103}, 103), ssl);
  EXPECT_EQ(id, "s1");
  SessionCache::StoreSession(kClientA, id, Stack({101, ssl, http}, http), ssl);
  EXPECT_TRUE(id.empty());
  lyx::string big = Id(std::string(1100, 'b'));
  SessionCache::StoreSession(kClientA, big, Stack({ssl, http}, http), ssl);  // too large: lost
  EXPECT_TRUE(big.empty());
  DeliverPendingEvents();
  EXPECT_EQ(Entries(cache->Lookup(kClientA, Id("s1"))), (std::vector<int32_t>{http}));
  EXPECT_EQ(cache->size(), 1u);
}

TEST(TlsPluginTest, ThreadInstanceKeepsASessionCache) {
  StartEventDelivery();
  ASSERT_TRUE(TlsInspector::InitPlugin());
  ASSERT_TRUE(PluginEntries<TlsInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<TlsInspector>::BindInstance());
  TlsInspector* tls = ThreadInstance<TlsInspector>();
  ASSERT_NE(tls, nullptr);
  EXPECT_EQ(tls->ssl_id(), GetProtocolId("SSL"));
  ASSERT_NE(tls->session_cache(), nullptr);
  AppStack stack = Stack({tls->ssl_id(), 7}, 7);
  ASSERT_TRUE(SessionCache::PostStore(kClientA, Id("id"), stack, tls->ssl_id()));
  DeliverPendingEvents();
  EXPECT_NE(tls->session_cache()->Lookup(kClientA, Id("id")), nullptr);
  PluginEntries<TlsInspector>::DestroyInstance();
  StopEventDelivery();
}

}  // namespace
}  // namespace tls
}  // namespace zorv

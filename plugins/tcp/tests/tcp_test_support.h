// The tcp plug-in's test bench: the thread instance bound on the test
// thread against a rule store and an IPv4 demultiplexer of the test's own,
// a caller connection as the IP layer passes it, and segments built with
// pktbuild between one client and one server.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testkit/conn_test_support.h"
#include "engine_fixture.h"
#include "pktbuild/packet.h"
#include "tcp_fsm.h"
#include "tcp_inspector.h"
#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/protocol_demux.h"
#include "framework/module_ids.h"

namespace zorv::testing {

using pktbuild::TcpFields;

class TcpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(TcpInspector::InitPlugin()); }

  void SetUp() override {
    At(1000000);
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, store.get()));
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceDemux, &demux));
    ASSERT_TRUE(PluginEntries<TcpInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<TcpInspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<TcpInspector>::BindInstance());
    tcp = ThreadInstance<TcpInspector>();
    ASSERT_NE(tcp, nullptr);
  }
  void TearDown() override {
    PluginEntries<TcpInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceDemux, &demux);
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, store.get());
    SetThreadClock(0);
  }

  static void At(uint64_t ms) { SetThreadClock(ms * 1000); }
  static void Later(uint64_t ms) { SetThreadClock((now() + ms) * 1000); }

  // A child for the server's port, answering `answer`.
  lyx::intrusive_ptr<Recorder> AddChild(uint32_t answer, uint16_t port = 80) {
    lyx::intrusive_ptr<Recorder> r(new (kLocalPool) Recorder(answer));
    uint8_t proto = 6;
    IpAddr a, b;
    EXPECT_TRUE(store->AddRule(proto, InspectorCallback(r.get()), port, port, a, b, SyncEventId::None, 0,
                               kExpiryFixed, kPriorityDefault));
    return r;
  }

  // The tuple the IP layer fills for a segment from `side` (0 client).
  Tuple IpTuple(int side) const {
    Tuple t;
    t.src = side == 0 ? client_ip : server_ip;
    t.dst = side == 0 ? server_ip : client_ip;
    t.proto = 6;
    return t;
  }

  // Hands raw TCP bytes to Inspect as the IP layer would; `out` receives
  // the connection reference afterwards.
  uint32_t Raw(int side, const pktbuild::Bytes& bytes, lyx::intrusive_ptr<Conn>* out = nullptr) {
    PktInfo p(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, nullptr);
    Tuple t = IpTuple(side);
    lyx::intrusive_ptr<Conn> conn(caller);
    uint32_t r = tcp->Inspect(nullptr, p, t, conn);
    if (out) *out = conn;
    return r;
  }
  // One segment from `side` (0 client, 1 server).
  uint32_t Seg(int side, TcpFields f, const std::string& payload = "", lyx::intrusive_ptr<Conn>* out = nullptr) {
    return Raw(side, Build(side, f, payload), out);
  }
  pktbuild::Bytes Build(int side, const TcpFields& f, const std::string& payload) const {
    pktbuild::Endpoint c{pktbuild::Ip("10.0.0.1"), client_port}, s{pktbuild::Ip("192.0.2.1"), server_port};
    return side == 0 ? pktbuild::Tcp(c, s, f, pktbuild::Text(payload)) : pktbuild::Tcp(s, c, f, pktbuild::Text(payload));
  }
  static TcpFields F(uint32_t seq, uint32_t ack, uint8_t flags) {
    TcpFields f;
    f.seq = seq;
    f.ack = ack;
    f.flags = flags;
    return f;
  }
  // SYN (client seq 100), SYN-ACK (server seq 500), ACK.
  void Handshake() {
    Seg(0, F(100, 0, pktbuild::kSyn));
    Seg(1, F(500, 101, pktbuild::kSyn | pktbuild::kAck));
    Seg(0, F(101, 501, pktbuild::kAck));
  }
  TcpDpi* Find() {
    Tuple t = IpTuple(0);
    t.sport = client_port;
    t.dport = server_port;
    auto it = tcp->table().find(t);
    return it == tcp->table().end() ? nullptr : it->second.get();
  }
  uint64_t Count(uint32_t i) const { return tcp->counter(i); }

  IpAddr client_ip = Ip4(10, 0, 0, 1);
  IpAddr server_ip = Ip4(192, 0, 2, 1);
  uint16_t client_port = 40000;
  uint16_t server_port = 80;
  lyx::intrusive_ptr<IpPortRuleStore> store{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  IpProtocolDemux demux;
  lyx::intrusive_ptr<Conn> caller{new (kLocalPool) Conn()};
  TcpInspector* tcp = nullptr;
};

}  // namespace zorv::testing

// The Exchange interface table and the hosted-service callbacks.
#include <gtest/gtest.h>

#include <cstring>

#include "testkit/recording_epmap_registry.h"
#include "exchange_inspector.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"

namespace zorv::testing {
namespace {

TEST(ExchangeTable, EveryRowIsRegisteredUnderExchange) {
  ASSERT_TRUE(ExchangeInspector::InitPlugin());
  lyx::intrusive_ptr<ExchangeInspector> ex(new (kLocalPool) ExchangeInspector());
  {
    RecordingEpmapRegistry registry;
    ex->Initialize();
    ASSERT_EQ(registry.registered.size(), 13u);
    // MAPI: a4f1db00-ca47-1067-b31f-00dd010662da version 0.
    const uint8_t mapi[17] = {0x00, 0xdb, 0xf1, 0xa4, 0x47, 0xca, 0x67, 0x10, 0xb3,
                              0x1f, 0x00, 0xdd, 0x01, 0x06, 0x62, 0xda, 0x00};
    EXPECT_EQ(0, std::memcmp(registry.registered[3].key.bytes, mapi, 17));
    EXPECT_EQ(registry.registered[3].id, GetProtocolId("MAPI"));
    for (const auto& e : registry.registered) EXPECT_EQ(e.parent, GetProtocolId("EXCHANGE"));
    ex->ExitThread();
    EXPECT_EQ(registry.unregistered.size(), 13u);
  }
  ex->Initialize();
  ex->ExitThread();
}

TEST(ExchangeHosts, PodHostsNeedATlsParent) {
  ASSERT_TRUE(ExchangeInspector::InitPlugin());
  lyx::intrusive_ptr<ExchangeInspector> ex(new (kLocalPool) ExchangeInspector());
  ex->Initialize();
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  PktInfo packet;
  Tuple tuple;
  EXPECT_EQ(ex->CheckPodHost(nullptr, packet, tuple, conn), kNoMatch);
  EXPECT_TRUE(conn->app_stack.empty());
  EXPECT_EQ(ex->PushExchagol(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(ProtocolNames(conn->app_stack), "EXCHAGOL");
  ex->ExitThread();
}

}  // namespace
}  // namespace zorv::testing

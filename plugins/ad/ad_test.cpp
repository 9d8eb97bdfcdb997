// The directory interface table as the ad plug-in registers it.
#include <gtest/gtest.h>

#include <cstring>

#include "testkit/recording_epmap_registry.h"
#include "ad_inspector.h"
#include "zorv/protocol.h"

namespace zorv::testing {
namespace {

TEST(AdTable, EveryRowIsRegisteredUnderActiveDirectory) {
  ASSERT_TRUE(AdInspector::InitPlugin());
  lyx::intrusive_ptr<AdInspector> ad(new (kLocalPool) AdInspector());
  {
    RecordingEpmapRegistry registry;
    ad->Initialize();
    ASSERT_EQ(registry.registered.size(), kDirectoryInterfaceCount);
    ASSERT_EQ(kDirectoryInterfaceCount, 13u);
    // SAMR: 12345778-1234-abcd-ef00-0123456789ac version 1.
    const uint8_t samr[17] = {0x78, 0x57, 0x34, 0x12, 0x34, 0x12, 0xcd, 0xab, 0xef,
                              0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xac, 0x01};
    const RecordingEpmapRegistry::Entry& second = registry.registered[1];
    EXPECT_EQ(0, std::memcmp(second.key.bytes, samr, 17));
    EXPECT_EQ(second.id, GetProtocolId("SAMR"));
    for (const auto& e : registry.registered) {
      EXPECT_EQ(e.parent, GetProtocolId("ACTIVDIR"));
      EXPECT_NE(e.id, 0);
    }
    EXPECT_EQ(registry.registered[12].key.bytes[16], 56);  // AD_NSP version 56
    ad->ExitThread();
    ASSERT_EQ(registry.unregistered.size(), kDirectoryInterfaceCount);
    EXPECT_EQ(registry.unregistered[1], second.key);
  }
  // Without the epmap plug-in nothing is registered and nothing fails.
  ad->Initialize();
  ad->ExitThread();
}

}  // namespace
}  // namespace zorv::testing

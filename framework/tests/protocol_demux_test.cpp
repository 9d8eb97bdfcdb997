// The number-to-callback table of the link and network layers.
#include <gtest/gtest.h>

#include "answering_inspector.h"
#include "engine_fixture.h"
#include "zorv/conn.h"
#include "framework/protocol_demux.h"
#include "zorv/types.h"

namespace zorv {
namespace {

using testing::Answering;

class ProtocolDemuxTest : public ::testing::Test {
 protected:
  void TearDown() override { FailNextAllocations(0); }

  uint32_t Call(const IpProtocolDemux& d, uint8_t number) {
    const InspectorCallback* cb = d.Find(number);
    return cb ? (*cb)(nullptr, packet, tuple, conn) : 0;
  }

  PktInfo packet;
  Tuple tuple;
  lyx::intrusive_ptr<Conn> conn;
};

TEST_F(ProtocolDemuxTest, APresentNumberKeepsItsFirstEntryAndDropsTheSecondCallback) {
  lyx::intrusive_ptr<Answering> first(new (kLocalPool) Answering(0x80));
  IpProtocolDemux demux;
  EXPECT_TRUE(demux.Insert(6, InspectorCallback(first.get())));
  EXPECT_EQ(first->RefCount(), 2);

  // The second inspector lives only through what the caller passed in.
  Answering* second = new (kLocalPool) Answering(0x40);
  second->AddRef();
  EXPECT_FALSE(demux.Insert(6, InspectorCallback(second)));
  EXPECT_EQ(second->RefCount(), 1);  // not kept alive by the table
  second->Release();

  EXPECT_EQ(Call(demux, 6), 0x80u);
  EXPECT_EQ(first->calls, 1);
  EXPECT_EQ(first->parent_seen, nullptr);
  EXPECT_EQ(demux.size(), 1u);
}

TEST_F(ProtocolDemuxTest, FindAnswersOnlyInsertedNumbers) {
  lyx::intrusive_ptr<Answering> a(new (kLocalPool) Answering(0x80));
  ProtocolDemux<uint16_t> demux;
  EXPECT_EQ(demux.Find(0x0800), nullptr);
  EXPECT_TRUE(demux.Insert(0x0800, InspectorCallback(a.get())));
  EXPECT_TRUE(demux.Insert(0xFFFF, InspectorCallback(a.get())));
  EXPECT_NE(demux.Find(0x0800), nullptr);
  EXPECT_NE(demux.Find(0xFFFF), nullptr);
  EXPECT_EQ(demux.Find(0x86DD), nullptr);
  EXPECT_EQ(demux.Owner(0x0800), a.get());
  EXPECT_EQ(demux.Owner(0x0801), nullptr);
}

TEST_F(ProtocolDemuxTest, EraseOfAnAbsentNumberChangesNothing) {
  lyx::intrusive_ptr<Answering> a(new (kLocalPool) Answering(0x80));
  IpProtocolDemux demux;
  demux.Insert(17, InspectorCallback(a.get()));
  EXPECT_FALSE(demux.Erase(6));
  EXPECT_FALSE(demux.Erase(6, a.get()));
  EXPECT_EQ(demux.size(), 1u);
  EXPECT_EQ(a->RefCount(), 2);
}

TEST_F(ProtocolDemuxTest, EraseByOwnerLeavesAnotherLayersEntry) {
  lyx::intrusive_ptr<Answering> holder(new (kLocalPool) Answering(0x80));
  lyx::intrusive_ptr<Answering> loser(new (kLocalPool) Answering(0x40));
  ProtocolDemux<uint16_t> demux;
  EXPECT_TRUE(demux.Insert(0x86DD, InspectorCallback(holder.get())));
  EXPECT_FALSE(demux.Insert(0x86DD, InspectorCallback(loser.get())));

  // The layer that lost the number leaves first: the holder's entry stays.
  EXPECT_FALSE(demux.Erase(0x86DD, loser.get()));
  EXPECT_EQ(demux.Owner(0x86DD), holder.get());
  EXPECT_FALSE(demux.Erase(0x86DD, nullptr));

  EXPECT_TRUE(demux.Erase(0x86DD, holder.get()));
  EXPECT_EQ(demux.Find(0x86DD), nullptr);
  EXPECT_EQ(holder->RefCount(), 1);
}

TEST_F(ProtocolDemuxTest, PlainEraseRemovesWhoeverInserted) {
  lyx::intrusive_ptr<Answering> a(new (kLocalPool) Answering(0x80));
  IpProtocolDemux demux;
  demux.Insert(4, InspectorCallback(a.get()));
  EXPECT_TRUE(demux.Erase(4));
  EXPECT_TRUE(demux.empty());
  EXPECT_EQ(a->RefCount(), 1);
}

TEST_F(ProtocolDemuxTest, AllocationFailureInsertsNothing) {
  lyx::intrusive_ptr<Answering> a(new (kLocalPool) Answering(0x80));
  IpProtocolDemux demux;
  FailNextAllocations(1);
  EXPECT_FALSE(demux.Insert(6, InspectorCallback(a.get())));
  FailNextAllocations(0);
  EXPECT_TRUE(demux.empty());
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_TRUE(demux.Insert(6, InspectorCallback(a.get())));
}

TEST_F(ProtocolDemuxTest, DestructionReleasesEveryEntry) {
  int64_t before = testing::LiveHeapBytes();
  {
    lyx::intrusive_ptr<Answering> a(new (kLocalPool) Answering(0x80));
    IpProtocolDemux demux;
    for (int n = 0; n < 256; ++n) EXPECT_TRUE(demux.Insert(static_cast<uint8_t>(n), InspectorCallback(a.get())));
    EXPECT_EQ(demux.size(), 256u);
    EXPECT_EQ(a->RefCount(), 257);
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

}  // namespace
}  // namespace zorv

// Helpers the link and network layers share on the classification connection.
#include <gtest/gtest.h>

#include <vector>

#include "testkit/app_stack_support.h"
#include "engine_fixture.h"
#include "zorv/conn.h"
#include "framework/ip_layer_helpers.h"

namespace zorv {
namespace {

using testing::Entries;
using testing::Fill;

class IpLayerHelpersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FailNextAllocations(0);
    Conn::l_default_policy = Conn::kDefaultPolicy;
    Conn::l_active_conn = nullptr;
  }
  lyx::intrusive_ptr<Conn> conn{new (kLocalPool) Conn()};
};

TEST_F(IpLayerHelpersTest, ResetConnEmptiesTheListKeepsCurrentAndTakesTheDefaultPolicy) {
  enum { ETH = 1, IP = 2, TCP = 3 };
  Fill(conn->app_stack, {ETH, IP, TCP}, TCP);
  conn->app_word = 0x1234;
  conn->state = 0x90;
  conn->flags = 0x1 | 0x2 | ConnFlags::Metadata;
  Conn::l_default_policy = ConnFlags::MoreData | ConnFlags::Decapsulate;

  ResetConn(conn.get());
  EXPECT_TRUE(conn->app_stack.empty());
  EXPECT_EQ(conn->app_stack.Current(), TCP);
  EXPECT_EQ(conn->app_word, 0u);
  EXPECT_EQ(conn->state, 1);
  // The low flags belong to the layers and stay.
  EXPECT_EQ(conn->flags, 0x1u | 0x2u | ConnFlags::MoreData | ConnFlags::Decapsulate);

  ResetConn(nullptr);  // nothing to reset
}

TEST_F(IpLayerHelpersTest, ActiveConnIsTheThreadsActiveConnection) {
  EXPECT_EQ(ActiveConn(), nullptr);
  Conn::l_active_conn = conn.get();
  EXPECT_EQ(ActiveConn(), conn.get());
}

TEST_F(IpLayerHelpersTest, PushBottomFormsCompareTheFirstEntryOrTheWholeList) {
  enum { ETH = 1, IP = 2, TCP = 3, HTTP = 4 };
  struct Case {
    std::vector<int32_t> before;
    int32_t current;
    int32_t id;
    std::vector<int32_t> first_form;
    std::vector<int32_t> listed_form;
    int32_t current_after;
  } cases[] = {
      {{}, 0, ETH, {ETH}, {ETH}, ETH},  // empty: pushed and made current
      {{IP, TCP}, TCP, ETH, {ETH, IP, TCP}, {ETH, IP, TCP}, TCP},
      {{ETH, IP, TCP}, TCP, ETH, {ETH, IP, TCP}, {ETH, IP, TCP}, TCP},
      {{TCP, IP, HTTP}, HTTP, IP, {IP, TCP, IP, HTTP}, {TCP, IP, HTTP}, HTTP},
  };
  for (const Case& c : cases) {
    Fill(conn->app_stack, c.before, c.current);
    PushBottomUnlessFirst(conn.get(), c.id);
    EXPECT_EQ(Entries(conn->app_stack), c.first_form);
    EXPECT_EQ(conn->app_stack.Current(), c.current_after);

    Fill(conn->app_stack, c.before, c.current);
    PushBottomUnlessListed(conn.get(), c.id);
    EXPECT_EQ(Entries(conn->app_stack), c.listed_form);
    EXPECT_EQ(conn->app_stack.Current(), c.current_after);
  }
  PushBottomUnlessFirst(static_cast<Conn*>(nullptr), ETH);
  PushBottomUnlessListed(static_cast<Conn*>(nullptr), ETH);
}

TEST_F(IpLayerHelpersTest, PushBottomWithoutANodeLosesTheNewestEntryOrNothing) {
  Fill(conn->app_stack, {1, 2}, 2);
  FailNextAllocations(1);
  PushBottomUnlessFirst(conn.get(), 7);
  EXPECT_EQ(Entries(conn->app_stack), (std::vector<int32_t>{7, 1}));

  Fill(conn->app_stack, {}, 5);
  FailNextAllocations(1);
  PushBottomUnlessListed(conn.get(), 7);
  EXPECT_TRUE(conn->app_stack.empty());
  EXPECT_EQ(conn->app_stack.Current(), 5);
}

TEST(IsBooleanSetting, AcceptsExactlyZeroAndOne) {
  struct Case {
    const char* value;
    bool ok;
  } cases[] = {{"0", true}, {"1", true}, {"", false}, {"true", false}, {"01", false},
               {" 1", false}, {"1 ", false}, {"2", false}, {nullptr, false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsBooleanSetting("ip.defrag", "0", c.value), c.ok) << (c.value ? c.value : "(null)");
}

}  // namespace
}  // namespace zorv

// The winupdate plug-in bound with the real http plug-in: its HTTP rules
// and the User-Agent test of the vendor's hosts.
#include <gtest/gtest.h>

#include <string>

#include "testkit/http_rig.h"
#include "winupdate_inspector.h"

namespace zorv::testing {
namespace {

class WinUpdateTest : public ::testing::Test {
 protected:
  HttpRig<WinUpdateInspector> rig{&WinUpdateInspector::InitPlugin};
};

TEST_F(WinUpdateTest, HttpRequests) {
  struct Case {
    const char* host;
    const char* agent;  // null: no User-Agent
    const char* names;
  };
  const Case cases[] = {
      {"www.example.org", "Windows-Update-Agent", "TCP HTTP WINUPDAT"},
      {"www.example.org", "Windows-Update-Agent/10.0.10011.16384 Client-Protocol/2.0", "TCP HTTP"},
      {"officecdn.microsoft.com", "Mozilla/4.0 Microsoft AutoUpdate/4.40", "TCP HTTP WINUPDAT"},
      {"officecdn.microsoft.com", "Microsoft AutoUpdate", "TCP HTTP WINUPDAT"},
      {"officecdn.microsoft.com", "microsoft autoupdate", "TCP HTTP"},
      {"officecdn.microsoft.com", "Microsoft AutoUpdat", "TCP HTTP"},
      {"officecdn.microsoft.com", "Mozilla/5.0", "TCP HTTP"},
      {"officecdn.microsoft.com", nullptr, "TCP HTTP"},
      {"microsoft.com", "Microsoft AutoUpdate", "TCP HTTP"},
      {"download.windowsupdate.com", "Mozilla/5.0", "TCP HTTP WINUPDAT"},
      {"windowsupdate.com", nullptr, "TCP HTTP WINUPDAT"},
      {"fe2.update.microsoft.com", "Mozilla/5.0", "TCP HTTP WINUPDAT"},
      {"update.microsoft.com", nullptr, "TCP HTTP WINUPDAT"},
      {"notwindowsupdate.com", nullptr, "TCP HTTP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    std::string request = std::string("GET /v9/windowsupdate/redir/muv4wuredir.cab HTTP/1.1\r\nHost: ") + c.host + "\r\n";
    if (c.agent) request += std::string("User-Agent: ") + c.agent + "\r\n";
    w->Send(0, request + "\r\n");
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.host << " / " << (c.agent ? c.agent : "-");
  }
}

TEST_F(WinUpdateTest, TheVendorHostTestReadsOnlyTheBufferedValue) {
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  lyx::intrusive_ptr<Conn> conn(w.get());
  PktInfo p(nullptr, 0, 0, nullptr);
  FakeWebParent parent;
  const std::string text = "Mozilla Microsoft Auto";
  ASSERT_TRUE(parent.buffer.Append(text.data(), text.size()));
  parent.headers.push_back({"User-Agent", parent.Window(0, 200)});
  EXPECT_EQ(rig.own()->OnVendorHost(&parent, p, w->tuple, conn), kNoMatch);
  EXPECT_EQ(rig.own()->OnVendorHost(nullptr, p, w->tuple, conn), kNoMatch);
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP");
}

TEST_F(WinUpdateTest, TheRulesLeaveWithTheInstance) {
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 6u);
  PluginEntries<WinUpdateInspector>::DestroyInstance();
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv::testing

// The bind classifier, the interface registry and the custom rules.
#include <string>

#include "epmap_fixture.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using namespace rpcwire;

TEST_F(EpmapTest, KeyTextsParseOnlyInTheirExactForm) {
  EpmapKey key;
  ASSERT_TRUE(ParseEpmapKeyText("e1af8308-5d1f-11c9-91a4-08002b14a0fa,03", 39, key));
  EXPECT_EQ(key, EpmapInspector::kMapperKey);
  for (const char* bad : {"E1AF8308-5d1f-11c9-91a4-08002b14a0fa,03", "e1af8308-5d1f-11c9-91a4-08002b14a0fa,3",
                          "e1af8308-5d1f-11c9-91a4-08002b14a0fa;03", "e1af8308x5d1f-11c9-91a4-08002b14a0fa,03",
                          "e1af8308-5d1f-11c9-91a4-08002b14a0fg,03", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseEpmapKeyText(bad, std::string(bad).size(), key));
  }
}

struct BindCase {
  const char* what;
  std::string bytes;
  uint8_t direction;
  bool follow;
  uint32_t result;
  const char* stack;  // after ETH IP TCP
};

TEST_F(EpmapTest, BindsAreNamedByTheirFirstContext) {
  const EpmapKey samr_v1 = [] {
    EpmapKey k;
    MakeEpmapKey(kSamrUuid, 1, k);
    return k;
  }();
  ASSERT_TRUE(epmap->Register(samr_v1, GetProtocolId("SAMR"), GetProtocolId("ACTIVDIR")));
  std::string v4 = Bind(kMapperUuid, 3);
  v4[0] = 4;
  std::string not_bind = Bind(kMapperUuid, 3);
  not_bind[2] = 0;
  std::string second_at_72 = Bind(kMapperUuid, 3, 2);
  std::string first_id_1 = Bind(kMapperUuid, 3, 1, 1);
  const BindCase cases[] = {
      {"mapper, following", Bind(kMapperUuid, 3), 0, true, kKeepFollow, "DCERPC EPMAP"},
      {"mapper, not following", Bind(kMapperUuid, 3), 0, false, kDone, "DCERPC EPMAP"},
      {"registered with a parent", Bind(kSamrUuid, 1), 0, true, kDone, "DCERPC ACTIVDIR SAMR"},
      {"other major version", Bind(kSamrUuid, 2), 0, true, kDone, "DCERPC"},
      {"unregistered", Bind("01234567-89ab-cdef-0123-456789abcdef", 1), 0, true, kDone, "DCERPC"},
      {"two contexts in order", Bind(kSamrUuid, 1, 2), 0, true, kDone, "DCERPC ACTIVDIR SAMR"},
      {"48 bytes", Bind(kMapperUuid, 3).substr(0, 48), 0, true, kMoreData, ""},
      {"two bytes", Bind(kMapperUuid, 3).substr(0, 2), 0, true, kMoreData, ""},
      {"RPC version 4", v4, 0, true, kNoMatch, ""},
      {"not a bind", not_bind, 0, true, kNoMatch, ""},
      {"from the responder", Bind(kMapperUuid, 3), 1, true, kNoMatch, ""},
      {"second context not first + 1", Bind(kMapperUuid, 3, 2, 0, 2), 0, true, kNoMatch, ""},
      {"first context identifier 1", first_id_1, 0, true, kNoMatch, ""},
      // Byte 72 is the second identifier: 72 bytes do not hold it.
      {"two contexts, 72 bytes", second_at_72.substr(0, 72), 0, true, kNoMatch, ""},
      {"two contexts, 73 bytes", second_at_72.substr(0, 73), 0, true, kKeepFollow, "DCERPC EPMAP"},
  };
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.what);
    lyx::intrusive_ptr<Wire> w = Tcp(135, c.follow);
    // A refusal empties the chain: the connection is then done, unnamed.
    EXPECT_EQ(w->Send(c.direction, c.bytes), c.result == kNoMatch ? kDone : c.result);
    std::string expected = std::string("ETH IP TCP") + (*c.stack ? " " : "") + c.stack;
    EXPECT_EQ(Names(w->app_stack), expected);
  }
}

TEST_F(EpmapTest, TheParentStaysCurrent) {
  EpmapKey key;
  ASSERT_TRUE(MakeEpmapKey(kSamrUuid, 1, key));
  ASSERT_TRUE(epmap->Register(key, GetProtocolId("SAMR"), GetProtocolId("ACTIVDIR")));
  lyx::intrusive_ptr<Wire> w = Tcp(49155);
  EXPECT_EQ(w->Send(0, Bind(kSamrUuid, 1)), kDone);
  EXPECT_EQ(CurrentName(w->app_stack), "ACTIVDIR");
  lyx::intrusive_ptr<Wire> m = Tcp();
  m->Send(0, Bind(kMapperUuid, 3));
  EXPECT_EQ(CurrentName(m->app_stack), "EPMAP");
}

TEST_F(EpmapTest, BindsOnAnyPortReachTheClassifier) {
  lyx::intrusive_ptr<Wire> w = Tcp(50000);
  EXPECT_EQ(w->Send(0, Bind(kMapperUuid, 3)), kKeepFollow);
  // A refusal gives the current identifier back when it was EPMAP.
  lyx::intrusive_ptr<Wire> r = Tcp(135);
  r->app_stack.SetCurrent(GetProtocolId("EPMAP"));
  std::string v4 = Bind(kMapperUuid, 3);
  v4[0] = 4;
  r->Send(0, v4);
  EXPECT_EQ(CurrentName(r->app_stack), "TCP");
}

TEST_F(EpmapTest, RegistrationsKeepTheFirst) {
  EpmapKey key;
  ASSERT_TRUE(MakeEpmapKey(kSamrUuid, 1, key));
  const int32_t samr = GetProtocolId("SAMR"), ad = GetProtocolId("ACTIVDIR");
  EXPECT_TRUE(epmap->Register(key, samr, ad));
  EXPECT_FALSE(epmap->Register(key, ad, 0));
  EXPECT_FALSE(epmap->Register(EpmapInspector::kMapperKey, samr, 0));  // the mapper's own, from Initialize
  epmap->Unregister(key);
  lyx::list<int32_t> ids;
  ASSERT_TRUE(ids.push_back(ad));
  ASSERT_TRUE(ids.push_back(samr));
  EXPECT_TRUE(epmap->RegisterList(key, ids, 0));
  lyx::intrusive_ptr<Wire> w = Tcp(49155);
  w->Send(0, Bind(kSamrUuid, 1));
  EXPECT_EQ(Names(w->app_stack), "ETH IP TCP DCERPC ACTIVDIR SAMR");
  EXPECT_EQ(CurrentName(w->app_stack), "SAMR");  // the last identifier when the parent is 0
  lyx::list<int32_t> none;
  EXPECT_FALSE(epmap->RegisterList(EpmapInspector::kMapperKey, none, 0));
}

TEST_F(EpmapTest, CustomRulesWinOverRegisteredEntries) {
  EpmapKey key;
  ASSERT_TRUE(MakeEpmapKey(kSamrUuid, 1, key));
  const int32_t samr = GetProtocolId("SAMR"), ad = GetProtocolId("ACTIVDIR"), mapper = epmap->epmap_id();
  ASSERT_TRUE(epmap->Register(key, samr, ad));
  const char* rule = "uuid=12345778-1234-abcd-ef00-0123456789ac,01";
  Inspector* handle = reinterpret_cast<Inspector*>(1);
  struct Step {
    const char* text;
    bool add;
    int32_t id;
    int code;
  } steps[] = {
      {"uuid=12345778-1234-ABCD-ef00-0123456789ac,01", true, mapper, ICustomClassify::kInvalid},
      {"UUID=12345778-1234-abcd-ef00-0123456789ac,01", true, mapper, ICustomClassify::kInvalid},
      {"uuid=12345778-1234-abcd-ef00-0123456789ac", true, mapper, ICustomClassify::kInvalid},
      {"not a rule", true, mapper, ICustomClassify::kInvalid},
      {rule, true, mapper, ICustomClassify::kOk},
      {rule, true, mapper, ICustomClassify::kExists},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    EXPECT_EQ(epmap->AddCustomRule(s.text, s.id, handle), s.code);
  }
  EXPECT_EQ(handle, nullptr);
  lyx::intrusive_ptr<Wire> w = Tcp(49155);
  EXPECT_EQ(w->Send(0, Bind(kSamrUuid, 1)), kKeepFollow);
  EXPECT_EQ(Names(w->app_stack), "ETH IP TCP DCERPC EPMAP");
  EXPECT_EQ(epmap->RemoveCustomRule(rule, samr, nullptr), ICustomClassify::kNoSuchRule);
  EXPECT_EQ(epmap->RemoveCustomRule("uuid=x", mapper, nullptr), ICustomClassify::kInvalid);
  EXPECT_EQ(epmap->RemoveCustomRule(rule, mapper, nullptr), ICustomClassify::kOk);
  EXPECT_EQ(epmap->RemoveCustomRule(rule, mapper, nullptr), ICustomClassify::kNoSuchRule);
  lyx::intrusive_ptr<Wire> after = Tcp(49155);
  after->Send(0, Bind(kSamrUuid, 1));
  EXPECT_EQ(Names(after->app_stack), "ETH IP TCP DCERPC ACTIVDIR SAMR");
}

TEST_F(EpmapTest, TheRulesAndInterfacesLiveFromBindToExit) {
  EXPECT_EQ(ports->RuleCount(), 2u);
  EXPECT_EQ(EpmapRegistry(), static_cast<IRegisterEpmapUuid*>(epmap));
  EXPECT_NE(InterfaceBroker::GetInterface(kModuleEpmap, kIfaceCustomClassify), nullptr);
  epmap->ExitThread();
  EXPECT_EQ(ports->RuleCount(), 0u);
  EXPECT_EQ(EpmapRegistry(), nullptr);
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleEpmap, kIfaceCustomClassify), nullptr);
  ASSERT_TRUE(epmap->InitThread());
  epmap->RegisterInterfaces();
  epmap->Initialize();
}

}  // namespace
}  // namespace zorv::testing

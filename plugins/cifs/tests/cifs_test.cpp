// The cifs plug-in on the test thread: naming on the first packet, session
// framing on 139 and 445, the SMB layer's marks and fields, values that
// span segments, and hostile messages.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "testkit/web_test_support.h"
#include "cifs_dpi.h"
#include "cifs_inspector.h"
#include "smb_tables.h"
#include "smb_wire.h"
#include "stack_names.h"
#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using namespace smbwire;
using cifs::CifsInspector;

class CifsTest : public ::testing::Test {
 protected:
  // One instance for the suite: binding registers 769 names.
  static void SetUpTestSuite() {
    ASSERT_TRUE(cifs::CifsInspector::InitPlugin());
    for (const char* name : {"ETH", "IP", "UDP", "TCP"}) ASSERT_TRUE(RegisterProtocol(name));
    ports = new (kLocalPool) IpPortRuleStore(SyncEventId::None);
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
    ASSERT_TRUE(PluginEntries<CifsInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<CifsInspector>::BindInstance());
  }
  static void TearDownTestSuite() {
    PluginEntries<CifsInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
    ports.reset();
  }
  void SetUp() override {
    plugin = ThreadInstance<CifsInspector>();
    ASSERT_NE(plugin, nullptr);
  }
  // Leaving subscribers empty the instance's maps again.
  void TearDown() override {
    for (const std::string& name : subscribed) UnsubscribeAttribute(name.c_str());
    EXPECT_TRUE(plugin->smb_map().empty() && plugin->session_map().empty() && plugin->name_map().empty() &&
                plugin->datagram_map().empty());
  }

  // From 10.0.0.1:40000 to 10.0.0.2:port.
  static lyx::intrusive_ptr<Wire> Flow(uint8_t proto, uint16_t port, bool metadata = false) {
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    w->tuple.src = IpAddr(0, 0x0A000001);
    w->tuple.dst = IpAddr(0, 0x0A000002);
    w->tuple.sport = 40000;
    w->tuple.dport = port;
    w->tuple.proto = proto;
    const char* transport = proto == 6 ? "TCP" : "UDP";
    for (const char* name : {"ETH", "IP", transport}) w->app_stack.Push(GetProtocolId(name), true);
    w->parent_id = GetProtocolId(transport);
    if (metadata) w->flags |= ConnFlags::Metadata;
    return w;
  }

  // The engine tells the instance's notifications at once.
  void Subscribe(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      ASSERT_TRUE(SubscribeAttribute(name)) << name;
      subscribed.push_back(name);
    }
  }

  // Every value of the name joined, and whether only the last slice had
  // more = 0.
  static std::string Joined(const AttributeLog& log, const std::string& name, bool* slices_ok = nullptr) {
    std::string all;
    std::vector<AttributeLog::Value> values = log.Named(name);
    bool ok = !values.empty();
    for (size_t i = 0; i < values.size(); ++i) {
      all += values[i].value;
      if ((values[i].more != 0) != (i + 1 < values.size())) ok = false;
    }
    if (slices_ok) *slices_ok = ok;
    return all;
  }

  static std::string Names(const AppStack& s) { return ProtocolNames(s); }

  static inline lyx::intrusive_ptr<IpPortRuleStore> ports;
  CifsInspector* plugin = nullptr;
  std::vector<std::string> subscribed;
};

TEST_F(CifsTest, DeclaresEveryAttributeName) {
  int count = 0;
  cifs::ForEachSmbAttribute([&](uint32_t, uint32_t, const lyx::string&) { return ++count > 0; });
  EXPECT_EQ(count, 742);
  EXPECT_EQ(cifs::BuildSmbAttributeName(cifs::kSmbFields[20], "tree_connect_andx"),
            "smb.v1.request.tree_connect_andx.password");
  EXPECT_EQ(cifs::BuildSmbAttributeName(cifs::kSmbFields[30], "create"), "smb.v2.response.create.file_id");
  EXPECT_EQ(cifs::BuildSmbAttributeName(cifs::kSmbFields[0], "negotiate"), "smb.v1.request.negotiate");
}

TEST_F(CifsTest, ANameQueryReadsNtbiosnsWithoutFollowing) {
  lyx::intrusive_ptr<Wire> udp = Flow(17, 137);
  EXPECT_EQ(udp->Send(0, NbnsQuery(1, "FILESERVER")), kDone);
  EXPECT_EQ(Names(udp->app_stack), "ETH IP UDP NTBIOSNS");
  // The TCP form has a two-byte length prefix, and is never followed.
  Subscribe({"netbios.nbns.query_request"});
  lyx::intrusive_ptr<Wire> tcp = Flow(6, 137, true);
  const std::string query = NbnsQuery(2, "FILESERVER");
  EXPECT_EQ(tcp->Send(0, Be16(uint16_t(query.size())) + query), kDone);
  EXPECT_EQ(Names(tcp->app_stack), "ETH IP TCP NTBIOSNS");
}

TEST_F(CifsTest, NameServicePacketsThatAreNotNbnsAreRefused) {
  struct Case {
    const char* what;
    std::string packet;
  } cases[] = {
      {"opcode 9", NbnsPacket(0x4800, 1, 0, "A")},
      {"a response with a question", NbnsPacket(0x8500, 1, 0, "A")},
      {"a reserved bit", NbnsPacket(0x0040, 1, 0, "A")},
      {"a request with an answer", NbnsPacket(0x0000, 1, 1, "A")},
      {"11 bytes", NbnsQuery(1, "A").substr(0, 11)},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Flow(17, 137);
    EXPECT_EQ(w->Send(0, c.packet), kDone) << c.what;  // kNoMatch reads kDone in the state word
    EXPECT_EQ(Names(w->app_stack), "ETH IP UDP") << c.what;
  }
  lyx::intrusive_ptr<Wire> ok = Flow(17, 137);
  EXPECT_EQ(ok->Send(1, NbnsPacket(0x8500, 0, 1, "A")), kDone);  // a query response
  EXPECT_EQ(Names(ok->app_stack), "ETH IP UDP NTBIOSNS");
}

TEST_F(CifsTest, NameServiceAttributesFollowBothDirections) {
  Subscribe({"netbios.nbns.query_request", "netbios.nbns.query_response"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(17, 137, true);
  const std::string query = NbnsQuery(3, "PRINTER");
  EXPECT_EQ(w->Send(0, query), kKeepAttributes);
  const std::string answer = NbnsPacket(0x8500, 0, 1, "PRINTER");
  EXPECT_EQ(w->Send(1, answer), kKeepAttributes);
  EXPECT_EQ(Joined(log, "netbios.nbns.query_request"), query);
  EXPECT_EQ(Joined(log, "netbios.nbns.query_response"), answer);
  EXPECT_EQ(w->Send(0, NbnsPacket(0x2910, 1, 0, "PRINTER")), kKeepAttributes);  // a registration
  EXPECT_EQ(log.Named("netbios.nbns.query_request").size(), 1u);
}

TEST_F(CifsTest, DatagramSourceMustBeTheSender) {
  const std::string browse = Smb1(0x25, 0, 0, Zeros(34), "\\MAILSLOT\\BROWSE");
  struct Case {
    const char* what;
    uint32_t source;
    uint16_t port;
    bool named;
  } cases[] = {
      {"sender and its port", 0x0A000001, 40000, true},
      {"port 0", 0x0A000001, 0, true},
      {"another address", 0x0A000009, 40000, false},
      {"another port", 0x0A000001, 138, false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Flow(17, 138);
    w->Send(0, Datagram(0x11, c.source, c.port, browse));
    EXPECT_EQ(Names(w->app_stack), c.named ? "ETH IP UDP NTBIOSDG CIFS" : "ETH IP UDP") << c.what;
  }
  lyx::intrusive_ptr<Wire> short_data = Flow(17, 138);
  short_data->Send(0, Datagram(0x11, 0x0A000001, 0, "\xFFSM"));
  EXPECT_EQ(Names(short_data->app_stack), "ETH IP UDP NTBIOSDG");
}

TEST_F(CifsTest, SessionRequestLengthMustMatchWhatIsBuffered) {
  const std::string request = SessionRequest("SERVER", "CLIENT");
  lyx::intrusive_ptr<Wire> exact = Flow(6, 139);
  EXPECT_EQ(exact->Send(0, request), kKeep);
  EXPECT_EQ(Names(exact->app_stack), "ETH IP TCP NTBIOSSS");
  lyx::intrusive_ptr<Wire> longer = Flow(6, 139);
  EXPECT_EQ(longer->Send(0, request + "x"), kDone);
  EXPECT_EQ(Names(longer->app_stack), "ETH IP TCP");
}

TEST_F(CifsTest, SessionRequestNamesAreThe34ByteEncodings) {
  Subscribe({"netbios.nbss.session_request.called_name", "netbios.nbss.session_request.calling_name"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(6, 139, true);
  w->Send(0, SessionRequest("SERVER", "CLIENT"));
  EXPECT_EQ(Joined(log, "netbios.nbss.session_request.called_name"), NbName("SERVER"));
  EXPECT_EQ(Joined(log, "netbios.nbss.session_request.calling_name"), NbName("CLIENT", 0));
  // A length byte past the payload leaves the calling name out; an empty
  // request has no names at all.
  AttributeLog bad;
  lyx::intrusive_ptr<Wire> b = Flow(6, 139, true);
  b->Send(0, Session(0x81, std::string(1, char(200)) + "ABCDEF"));
  EXPECT_EQ(Joined(bad, "netbios.nbss.session_request.called_name"), std::string(1, char(200)) + "ABCDEF");
  EXPECT_TRUE(bad.Named("netbios.nbss.session_request.calling_name").empty());
  AttributeLog empty;
  lyx::intrusive_ptr<Wire> e = Flow(6, 139, true);
  e->Send(0, Session(0x81, ""));
  EXPECT_TRUE(empty.values.empty());
}

TEST_F(CifsTest, AMessageOverThreeSegmentsIsDispatchedInSlices) {
  Subscribe({"netbios.nbss.session_message"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(6, 139, true);
  const std::string message = Session(0, Smb1(0x72, 0x18, 0, "", "\x02NT LM 0.12" + std::string(1, '\0')));
  w->Send(0, message.substr(0, 2));  // the header split after 2 bytes: not recognised yet
  EXPECT_EQ(Names(w->app_stack), "ETH IP TCP");
  lyx::intrusive_ptr<Wire> v = Flow(6, 139, true);
  v->Send(0, message.substr(0, 20));
  v->Send(0, message.substr(20, 10));
  v->Send(0, message.substr(30));
  std::vector<AttributeLog::Value> slices = log.Named("netbios.nbss.session_message");
  ASSERT_EQ(slices.size(), 3u);
  EXPECT_EQ(slices[0].more, 1);
  EXPECT_EQ(slices[1].more, 1);
  EXPECT_EQ(slices[2].more, 0);
  EXPECT_EQ(slices[0].value + slices[1].value + slices[2].value, message);
  EXPECT_EQ(Names(v->app_stack), "ETH IP TCP NTBIOSSS CIFS");
}

TEST_F(CifsTest, TheE17BitLengthOn139) {
  Subscribe({"netbios.nbss.session_keep_alive"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(6, 139, true);
  // An SMB message whose flags byte has the E bit: 4 + 65536 + 4464 bytes,
  // then a keep-alive that only right framing finds.
  const std::string smb = Smb1(0x2B, 0x18, 0, "", "") + std::string(65536 + 4464 - 35, 'e');
  const std::string stream = Session(0, smb) + Session(0x85, "");
  ASSERT_EQ(stream[1], '\x01');
  for (size_t at = 0; at < stream.size(); at += 1400) w->Send(0, stream.substr(at, 1400));
  EXPECT_EQ(log.Named("netbios.nbss.session_keep_alive").size(), 1u);
}

TEST_F(CifsTest, Smb1SessionPublishesPathPasswordFileNameAndMarksSpoolss) {
  Subscribe({"smb.v1.request.tree_connect_andx.path", "smb.v1.request.tree_connect_andx.password",
             "smb.v1.response.tree_connect_andx.tid", "smb.v1.request.nt_create_andx.filename",
             "smb.v1.response.nt_create_andx.fid"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(6, 139, true);
  w->Send(0, SessionRequest("SERVER", "CLIENT"));
  w->Send(1, Session(0x82, ""));
  w->Send(0, Session(0, Smb1TreeConnect(std::string("pw\0", 3), "\\\\SERVER\\IPC$")));
  w->Send(1, Session(0, Smb1(0x75, kReply | 0x18, kUnicode, AndX() + U16(0), "IPC", 0x0801)));
  EXPECT_EQ(Names(w->app_stack), "ETH IP TCP NTBIOSSS CIFS");
  w->Send(0, Session(0, Smb1NtCreate("\\spoolss")));
  EXPECT_EQ(Names(w->app_stack), "ETH IP TCP NTBIOSSS CIFS SPOOLSS");
  w->Send(1, Session(0, Smb1NtCreateResponse(0x4007)));
  EXPECT_EQ(Joined(log, "smb.v1.request.tree_connect_andx.password"), std::string("pw\0", 3));
  EXPECT_EQ(Joined(log, "smb.v1.request.tree_connect_andx.path"), Utf16("\\\\SERVER\\IPC$") + Zeros(2));
  EXPECT_EQ(Joined(log, "smb.v1.response.tree_connect_andx.tid"), U16(0x0801));
  EXPECT_EQ(Joined(log, "smb.v1.request.nt_create_andx.filename"), Utf16("\\spoolss") + Zeros(2));
  EXPECT_EQ(Joined(log, "smb.v1.response.nt_create_andx.fid"), U16(0x4007));
  EXPECT_FALSE(log.Named("smb.v1.request.tree_connect_andx.password").empty());
}

TEST_F(CifsTest, APasswordLongerThanTheDataBlockIsSkipped) {
  Subscribe({"smb.v1.request.tree_connect_andx.password", "smb.v1.request.tree_connect_andx.path"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(6, 445, true);
  // PasswordLength 0x4000 in a 30-byte data block, then another message.
  std::string tc = Smb1(0x75, 0x18, kUnicode, AndX() + U16(0) + U16(0x4000), std::string(30, 'p'));
  w->Send(0, Direct(tc) + Direct(Smb1(0x72, 0x18, 0, "", std::string(20, 'N'))));
  EXPECT_TRUE(log.values.empty());
}

TEST_F(CifsTest, AnAsciiPathWithoutItsZeroRunsToTheEndOfTheDataBlock) {
  Subscribe({"smb.v1.request.tree_connect_andx.path"});
  struct Case {
    const char* what;
    std::string data;  // password "pw", then the path
    std::string path;
  } cases[] = {
      {"terminated", std::string("pw\\\\SRV\\C$\0tail", 15), std::string("\\\\SRV\\C$\0", 9)},
      {"unterminated", "pw\\\\SRV\\C$", "\\\\SRV\\C$"},
      {"password fills the block", "pw", ""},
  };
  for (const Case& c : cases) {
    AttributeLog log;
    lyx::intrusive_ptr<Wire> w = Flow(6, 445, true);
    // ASCII (flags2 without the Unicode bit), PasswordLength 2; a second
    // message follows so the data block's end is not the buffer's end.
    const std::string tc = Smb1(0x75, 0x18, 0, AndX() + U16(0) + U16(2), c.data);
    w->Send(0, Direct(tc) + Direct(Smb1(0x72, 0x18, 0, "", std::string(20, 'N'))));
    EXPECT_EQ(Joined(log, "smb.v1.request.tree_connect_andx.path"), c.path) << c.what;
  }
}

TEST_F(CifsTest, TheExtendedNtCreateResponseHasFiftyParameterWords) {
  Subscribe({"smb.v1.response.nt_create_andx.parameter_block", "smb.v1.response.nt_create_andx.data_block"});
  struct Case {
    const char* what;
    uint16_t flags2;
    uint8_t flags;
    size_t parameter_bytes;
  } cases[] = {
      {"extended reply", 0x0800, kReply, 100},
      {"without the extended bit", 0, kReply, 84},
  };
  for (const Case& c : cases) {
    AttributeLog log;
    lyx::intrusive_ptr<Wire> w = Flow(6, 445, true);
    w->Send(0, Direct(Smb1NtCreate("\\pipe")));
    // WordCount 42 announced; 100 bytes of words sent, then ByteCount 3.
    std::string words = AndX() + std::string(96, 'w');
    std::string smb = Smb1(0xA2, c.flags | 0x18, c.flags2, words.substr(0, 84), "");
    smb = smb.substr(0, smb.size() - 2) + words.substr(84) + U16(3) + "abc";
    w->Send(1, Direct(smb));
    EXPECT_EQ(Joined(log, "smb.v1.response.nt_create_andx.parameter_block").size(), c.parameter_bytes) << c.what;
    if (c.parameter_bytes == 100) {
      EXPECT_EQ(Joined(log, "smb.v1.response.nt_create_andx.data_block"), "abc");
    }
  }
}

TEST_F(CifsTest, WithoutSubscribersTheSessionIsWatchedForTenPackets) {
  lyx::intrusive_ptr<Wire> w = Flow(6, 445);
  const std::string negotiate = Direct(Smb2(0, false, U16(36) + U16(1) + Zeros(32) + U16(0x0210)));
  for (int i = 1; i < 10; ++i) EXPECT_EQ(w->Send(0, negotiate), kKeep) << i;
  EXPECT_EQ(w->Send(0, negotiate), kDone);
  EXPECT_EQ(Names(w->app_stack), "ETH IP TCP NTBIOSSS CIFS");
}

TEST_F(CifsTest, Smb2ReadOfMoreThan128KiBIsFramedBy24Bits) {
  Subscribe({"smb.v2.response.read.file_data", "smb.v2.response.read.data_length", "smb.v2.request.close.header",
             "smb.v2.request.create.filename", "smb.v2.response.create.file_id"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(6, 445, true);
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char('a' + (i * 7 + i / 251) % 26);
  w->Send(0, Direct(Smb2Create("docs\\report.txt")));
  w->Send(1, Direct(Smb2CreateResponse(9, 4096)));
  w->Send(0, Direct(Smb2Read(9, uint32_t(data.size()), 0)));
  const std::string response = Direct(Smb2ReadResponse(data));
  for (size_t at = 0; at < response.size(); at += 1448) w->Send(1, response.substr(at, 1448));
  const std::string close = Smb2Close(9);
  w->Send(0, Direct(close));
  bool slices_ok = false;
  EXPECT_EQ(Joined(log, "smb.v2.response.read.file_data", &slices_ok), data);
  EXPECT_TRUE(slices_ok);
  EXPECT_EQ(Joined(log, "smb.v2.response.read.data_length"), U32(uint32_t(data.size())));
  EXPECT_EQ(Joined(log, "smb.v2.request.create.filename"), Utf16("docs\\report.txt"));
  EXPECT_EQ(Joined(log, "smb.v2.response.create.file_id"), FileId(9));
  EXPECT_EQ(Joined(log, "smb.v2.request.close.header"), close.substr(0, 64));
}

TEST_F(CifsTest, Smb2NameOffsetsOutsideTheMessageAreSkipped) {
  Subscribe({"smb.v2.request.create.filename", "smb.v2.request.tree_connect.path"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(6, 445, true);
  std::string create = Smb2Create("a.txt");
  create[110] = char(0xF0);  // NameLength past the end
  std::string tree = Smb2TreeConnect("\\\\S\\share");
  tree[68] = 8;  // PathOffset into the header
  w->Send(0, Direct(create) + Direct(tree) + Direct(Smb2Close(1)));
  EXPECT_TRUE(log.values.empty());
}

// Mutated SMB1 and SMB2 messages, each followed by a message of filler: no
// value of a message may hold bytes from outside it.
TEST_F(CifsTest, MutatedMessagesNeverPublishBytesOutsideTheirMessage) {
  Subscribe({"smb.v1.request.tree_connect_andx.path", "smb.v1.request.tree_connect_andx.password",
             "smb.v1.request.nt_create_andx.filename", "smb.v1.response.read_andx.file_data",
             "smb.v1.request.write_andx.file_data", "smb.v1.request.read_andx.offset_high",
             "smb.v1.response.nt_create_andx.allocation_size", "smb.v2.request.create.filename",
             "smb.v2.request.tree_connect.path", "smb.v2.response.read.file_data", "smb.v2.request.write.file_data",
             "smb.v2.response.create.file_id", "smb.v2.request.read.file_id", "smb.v1.request.negotiate.data_block",
             "smb.v2.request.write.data_block"});
  const std::string seeds[] = {
      Smb1TreeConnect("pw", "\\\\S\\IPC$"), Smb1NtCreate("\\srvsvc"), Smb1NtCreateResponse(3),
      Smb1ReadRequest(3, 0), Smb1ReadResponse(std::string(300, 'r')), Smb1WriteRequest(3, 0, std::string(300, 'w')),
      Smb1(0x72, 0x18, 0, "", "\x02NT LM 0.12"), Smb2TreeConnect("\\\\S\\share"), Smb2Create("dir\\file.txt"),
      Smb2CreateResponse(4, 512), Smb2Read(4, 100, 0), Smb2ReadResponse(std::string(300, 'R')),
      Smb2Write(4, 0, std::string(300, 'W')),
  };
  const std::string filler(80, '\x7E');
  std::mt19937 random(1234);
  size_t published = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string message = seeds[random() % (sizeof seeds / sizeof seeds[0])];
    const int edits = 1 + random() % 4;
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % message.size();
      switch (random() % 4) {
        case 0: message[at] = char(random()); break;
        case 1: message[at] = char(0xFF); break;
        case 2: message.resize(at + 4 < message.size() ? at + 4 : message.size()); break;
        default:
          if (at + 1 < message.size()) message[at + 1] = char(0xFF);
          message[at] = char(0xFF);
          break;
      }
    }
    if (message.find(filler.substr(0, 4)) != std::string::npos) continue;
    AttributeLog log;
    const bool direct = round % 2 == 0;
    lyx::intrusive_ptr<Wire> w = Flow(6, direct ? 445 : 139, true);
    const std::string stream = direct ? Direct(message) + Direct(filler) : Session(0, message) + Session(0, filler);
    // In one piece or in random pieces, from either side.
    const uint8_t side = random() % 2;
    for (size_t at = 0; at < stream.size();) {
      const size_t n = round % 3 == 0 ? stream.size() : 1 + random() % 64;
      w->Send(side, stream.substr(at, n));
      at += n;
    }
    published += log.values.size();
    for (const AttributeLog::Value& v : log.values) {
      EXPECT_NE(message.find(v.value), std::string::npos) << v.name << " round " << round;
      EXPECT_EQ(v.value.find(filler.substr(0, 4)), std::string::npos) << v.name << " round " << round;
    }
  }
  EXPECT_GT(published, 1000u);  // the mutants still reach the handlers
}

// Hostile framing: random bytes on 139 and 445 and random datagrams end
// without a crash or a hang, with everything subscribed.
TEST_F(CifsTest, RandomStreamsAndDatagramsAreSurvived) {
  Subscribe({"netbios.nbss.session_message", "netbios.nbss.session_request.calling_name",
             "netbios.nbdg.direct_group", "smb.v1.request.transaction", "smb.v2.request.create.filename"});
  std::mt19937 random(99);
  AttributeLog log;
  for (int round = 0; round < 400; ++round) {
    std::string bytes(1 + random() % 300, '\0');
    for (char& c : bytes) c = char(random() % 4 == 0 ? 0 : random());
    if (round % 3 == 0) bytes = Session(0, Smb1(0x25, 0, 0, "", "") + bytes);
    lyx::intrusive_ptr<Wire> tcp = Flow(6, round % 2 ? 139 : 445, true);
    for (size_t at = 0; at < bytes.size(); at += 17) tcp->Send(round % 2, bytes.substr(at, 17));
    lyx::intrusive_ptr<Wire> udp = Flow(17, 138, true);
    udp->Send(0, Datagram(0x11, 0x0A000001, 0, bytes));
  }
  SUCCEED();
}

}  // namespace
}  // namespace zorv::testing

// The mms plug-in beside the http plug-in: MMS messages in POST bodies and
// their responses, their header fields and bodies as attributes.
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/http_child_fixture.h"
#include "mms_inspector.h"
#include "zorv/attribute.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using MmsTest = HttpChildTest<MmsInspector, MmsInspector::InitPlugin>;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Message type (0x8C) m-send-req (0x80), subject "hi", content type as a
// length-quoted value of three bytes; then the body.
const std::string kHead = Bytes({0x8C, 0x80, 0x96, 'h', 'i', 0, 0x84, 0x1F, 0x03, 'a', 'b', 'c'});
const std::string kBody = "the message body";

std::string Message(const char* start, const char* type, const std::string& body) {
  return std::string(start) + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}
std::string Post(const std::string& body) { return Message("POST /mms HTTP/1.1", MmsInspector::kContentType, body); }

const char* const kAll[] = {"mms.header.subject", "mms.header.content-type", "mms.header.x-mms-message-type",
                            "mms.header", "mms.body"};

class MmsAttributesTest : public MmsTest {
 protected:
  void SetUp() override {
    MmsTest::SetUp();
    Subscribe({kAll[0], kAll[1], kAll[2], kAll[3], kAll[4]});
  }
  lyx::intrusive_ptr<Wire> MetadataConnect() {
    lyx::intrusive_ptr<Wire> w = Connect();
    w->flags |= ConnFlags::Metadata;
    return w;
  }
  // Every MMS attribute value dispatched, as "name=value".
  static std::vector<std::string> Published(const AttributeLog& log) {
    std::vector<std::string> out;
    for (const AttributeLog::Value& v : log.values)
      if (v.name.compare(0, 4, "mms.") == 0) out.push_back(v.name + "=" + v.value);
    return out;
  }
};

TEST_F(MmsTest, APostNamesTheConnectionMms) {
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Connect();
  w->Send(0, Post(kHead + kBody));
  EXPECT_EQ(Stack(*w), (std::vector<int32_t>{http_id, plugin->mms_id()}));
  for (const AttributeLog::Value& v : log.values) EXPECT_NE(v.name.compare(0, 4, "mms."), 0) << v.name;
  PktInfo packet(nullptr, 0, 0, nullptr);
  lyx::intrusive_ptr<Conn> conn(w.get());
  EXPECT_EQ(plugin->OnContentType(nullptr, packet, w->tuple, conn), kDone);  // metadata not wanted
}

TEST_F(MmsAttributesTest, FieldsHeaderAndBody) {
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = MetadataConnect();
  w->Send(0, Post(kHead + kBody));
  EXPECT_EQ(Published(log), (std::vector<std::string>{
                                "mms.header.x-mms-message-type=" + Bytes({0x80}),
                                "mms.header.subject=" + std::string("hi") + '\0',
                                "mms.header.content-type=" + Bytes({0x1F, 0x03, 'a', 'b', 'c'}),
                                "mms.header=" + kHead,
                                "mms.body=" + kBody,
                            }));
  EXPECT_EQ(w->app_stack.Current(), plugin->mms_id());
}

// However the body is cut into pieces, the head is read once, whole, and
// no later piece is read as header fields.
TEST_F(MmsAttributesTest, AHeadAcrossPiecesIsReadOnceWhole) {
  const std::string message = Post(kHead + kBody);
  const size_t body_start = message.size() - kHead.size() - kBody.size();
  for (size_t cut = 1; cut < kHead.size() + kBody.size(); ++cut) {
    AttributeLog log;
    lyx::intrusive_ptr<Wire> w = MetadataConnect();
    w->Send(0, message.substr(0, body_start + cut));
    w->Send(0, message.substr(body_start + cut));
    std::vector<std::string> seen = Published(log);
    ASSERT_GE(seen.size(), 4u) << cut;
    EXPECT_EQ(seen[3], "mms.header=" + kHead) << cut;
    std::string body;
    for (size_t i = 4; i < seen.size(); ++i) {
      ASSERT_EQ(seen[i].compare(0, 9, "mms.body="), 0) << cut << " " << seen[i];
      body += seen[i].substr(9);
    }
    EXPECT_EQ(body, kBody) << cut;
  }
}

TEST_F(MmsAttributesTest, MalformedHeads) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> published;
  };
  const Case cases[] = {
      {"uintvar starting 0x80", Bytes({0x96, 'h', 0, 0x84, 0x1F, 0x80, 0x01, 'x'}),
       {"mms.header.subject=" + std::string("h") + '\0'}},
      {"unterminated uintvar", Bytes({0x84, 0x1F, 0x81, 0x81}), {}},
      {"six-byte uintvar", Bytes({0x84, 0x1F, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01}), {}},
      {"value past the body", Bytes({0x96, 0x05, 'a', 'b'}), {}},
      {"quoted length past the body", Bytes({0x84, 0x1F, 0x7F, 'a'}), {}},
      {"control byte as a name", Bytes({0x8C, 0x80, 0x05, 0x01}), {"mms.header.x-mms-message-type=" + Bytes({0x80})}},
      {"name without a value", Bytes({0x8C}), {}},
  };
  for (const Case& c : cases) {
    AttributeLog log;
    lyx::intrusive_ptr<Wire> w = MetadataConnect();
    w->Send(0, Post(c.body));
    EXPECT_EQ(Published(log), c.published) << c.what;
  }
}

TEST_F(MmsAttributesTest, ABodyEndingBeforeContentTypePublishesWhatItRead) {
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = MetadataConnect();
  w->Send(0, Post(Bytes({0x8C, 0x80})));
  EXPECT_EQ(Published(log), (std::vector<std::string>{"mms.header.x-mms-message-type=" + Bytes({0x80}),
                                                      "mms.header=" + Bytes({0x8C, 0x80})}));
}

TEST_F(MmsTest, TextualFieldNamesInAnyCase) {
  Subscribe({"mms.header.X-Custom-Field"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Connect();
  w->flags |= ConnFlags::Metadata;
  w->Send(0, Post(std::string("x-CUSTOM-field") + '\0' + "v" + '\0' + Bytes({0x84, 0x80})));
  ASSERT_EQ(log.Named("mms.header.X-Custom-Field").size(), 1u);
  EXPECT_EQ(log.Named("mms.header.X-Custom-Field")[0].value, std::string("v") + '\0');
}

TEST_F(MmsAttributesTest, TheResponseIsFollowedWhenItsTypeHasParameters) {
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = MetadataConnect();
  w->Send(0, Post(kHead + kBody));
  const std::string reply = Bytes({0x8C, 0x81, 0x84, 0x80});
  w->Send(1, Message("HTTP/1.1 200 OK", "application/vnd.wap.mms-message; charset=utf-8", reply + "r"));
  const std::vector<std::string> seen = Published(log);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(seen.end() - 4, seen.end()),
            (std::vector<std::string>{"mms.header.x-mms-message-type=" + Bytes({0x81}),
                                      "mms.header.content-type=" + Bytes({0x80}), "mms.header=" + reply,
                                      "mms.body=r"}));
}

std::string Chunk(const std::string& data) {
  char size[16];
  snprintf(size, sizeof(size), "%zx\r\n", data.size());
  return size + data + "\r\n";
}

// Chunk framing lies between the pieces of a chunked body: the head is read
// when it is whole in its first chunk, and not followed otherwise.
TEST_F(MmsAttributesTest, ChunkedBodies) {
  const std::string start = std::string("POST /mms HTTP/1.1\r\nContent-Type: ") + MmsInspector::kContentType +
                            "\r\nTransfer-Encoding: chunked\r\n\r\n";
  {
    AttributeLog log;
    lyx::intrusive_ptr<Wire> w = MetadataConnect();
    w->Send(0, start + Chunk(kHead + "the ") + Chunk("rest") + "0\r\n\r\n");
    const std::vector<std::string> seen = Published(log);
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen[3], "mms.header=" + kHead);
    EXPECT_EQ(seen[4], "mms.body=the ");
  }
  {
    AttributeLog log;
    lyx::intrusive_ptr<Wire> w = MetadataConnect();
    w->Send(0, start + Chunk(kHead.substr(0, 5)) + Chunk(kHead.substr(5) + "body") + "0\r\n\r\n");
    EXPECT_TRUE(Published(log).empty());
    EXPECT_EQ(w->app_stack.Current(), plugin->mms_id());
  }
}

TEST_F(MmsAttributesTest, HostileBodiesCutAnywhere) {
  const std::string whole = kHead + kBody;
  for (size_t n = 0; n <= whole.size(); ++n)
    for (int b : {0x00, 0x1F, 0x20, 0x7F, 0x80, 0xFF}) {
      std::string body = whole.substr(0, n);
      if (n > 0) body[n / 2] = static_cast<char>(b);
      lyx::intrusive_ptr<Wire> w = MetadataConnect();
      w->Send(0, Post(body));
    }
}

TEST_F(MmsTest, FieldNameValidator) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {{"mms.header.subject", true}, {"mms.header.X-Any~", true}, {"mms.header.", false},
                        {"mms.header.a:b", false},    {"mms.header.a b", false},   {"mms.header.\x01", false}};
  for (const Case& c : cases) EXPECT_EQ(MmsInspector::ValidateFieldName(c.name), c.valid) << c.name;
}

TEST_F(MmsTest, TheRuleComesAtBindAndGoesAtExit) {
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  ASSERT_NE(http, nullptr);
  const uint64_t with = http->RuleCount();
  plugin->ExitThread();
  EXPECT_EQ(http->RuleCount(), with - 1);
  plugin->Initialize();
  EXPECT_EQ(http->RuleCount(), with);
}

}  // namespace
}  // namespace zorv::testing

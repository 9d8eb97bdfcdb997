// The citrix plug-in: the ICA, CGP and IMA openings, the front end's web
// rules and its ICA files' titles, the title reported on a later ICA
// connection, and the ICA frame priorities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "citrix_inspector.h"
#include "citrix_priority_monitor.h"
#include "testkit/attribute_subscriptions.h"
#include "testkit/event_delivery.h"
#include "testkit/http_rig.h"
#include "testkit/mutation_support.h"
#include "testkit/recogniser_test_support.h"
#include "zorv/conn.h"
#include "zorv/host_services.h"

namespace zorv::testing {
namespace {

using citrix::CitrixInspector;
using citrix::ReadIcaFrameHeader;

const std::string kIcaOpening("\x7f\x7f" "ICA\0", 6);
const std::string kStart("\x04\x00\x00", 3);

// A 45-byte record with `name` in UTF-16LE at offset 15.
std::string ImaRecord(const std::string& name = "CITRIX", size_t size = 45) {
  std::string r(15, '\x01');
  for (char c : name) r += std::string{c, '\0'};
  r.resize(size, '\x02');
  return r;
}

// An ICA frame: the 2-byte header, then `length` payload bytes.
std::string Frame(int priority, size_t length) {
  return std::string{static_cast<char>(length & 0xFF), static_cast<char>(((length >> 8) & 0x3F) | (priority << 6))} +
         std::string(length, 'f');
}

std::string Response(const std::string& type, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

const std::string kIcaFile =
    "[Encoding]\r\nInputEncoding=UTF8\r\n\r\n[WFClient]\r\nVersion=2\r\n\r\n[ApplicationServers]\r\nNotepad=\r\n\r\n"
    "[Notepad]\r\nAddress=192.0.2.1:1494\r\nInitialProgram=#Notepad\r\nTitle=Notepad\r\nTransportDriver=TCP/IP\r\n";

class CitrixTest : public ::testing::Test {
 protected:
  CitrixInspector* own() const { return rig.own(); }
  int32_t Id(uint32_t index) const { return own()->protocol_id(index); }
  void Subscribe(std::initializer_list<const char*> names) {
    subscriptions.Add(names);
    // Bound again, so that it looks the names up; the teardown took the
    // event handler with it.
    own()->ExitThread();
    ASSERT_TRUE(own()->InitThread());
    own()->Initialize();
  }
  // An ICA connection of FlowTo's client (the front end's) that wants metadata.
  lyx::intrusive_ptr<Wire> OpenIca(bool metadata = true) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 1494);
    if (metadata) w->flags |= ConnFlags::Metadata;
    return w;
  }
  // A front-end request and its response, each sent in `pieces` pieces.
  std::string FetchIcaFile(const std::string& request, const std::string& response, size_t pieces = 1) {
    lyx::intrusive_ptr<Wire> w = HttpRig<CitrixInspector>::Connect();
    w->flags |= ConnFlags::Metadata;
    w->Send(0, request);
    const size_t step = (response.size() + pieces - 1) / pieces;
    for (size_t at = 0; at < response.size(); at += step) w->Send(1, response.substr(at, step));
    DeliverPendingEvents();
    return ProtocolNames(w->app_stack);
  }
  std::vector<std::string> Titles() const { return ValuesOf(log, "citrix.paname"); }

  EventDelivery delivery;
  HttpRig<CitrixInspector> rig{&CitrixInspector::InitPlugin};
  AttributeLog log;
  AttributeSubscriptions subscriptions;
};

const char kLaunch[] = "GET /Citrix/PNAgent/launch.ica?app=Notepad HTTP/1.1\r\nHost: xenapp.example\r\n\r\n";

TEST_F(CitrixTest, StreamOpenings) {
  ExpectFirstPieces(kTransportTcp, 1494,
                    {
                        {"ICA", kIcaOpening, kDone, "IP TCP CTRXICA"},
                        {"five bytes of ICA", kIcaOpening.substr(0, 5), kDone, "IP TCP CTRXICA"},
                        {"three bytes of ICA", kIcaOpening.substr(0, 3), kMoreData, "IP TCP"},
                        {"CGP", std::string("\x1a" "CGP/01\x00\x01", 9), kDone, "IP TCP CTRXCGP"},
                        {"CGP/02", std::string("\x1a" "CGP/02", 7), kNoMatch, "IP TCP"},
                        {"four bytes of CGP", std::string("\x1a" "CGP", 4), kMoreData, "IP TCP"},
                        {"IMA, 45 bytes", ImaRecord(), kDone, "IP TCP CTRXIMA"},
                        {"IMA, 46 bytes", ImaRecord("CITRIX", 46), kNoMatch, "IP TCP"},
                        {"IMA without the X", ImaRecord("CITRI"), kNoMatch, "IP TCP"},
                        {"something else", "hello there", kNoMatch, "IP TCP"},
                    });
}

TEST_F(CitrixTest, OpeningsInPieces) {
  lyx::intrusive_ptr<Wire> ica = OpenIca(false);
  EXPECT_EQ(ica->Send(0, kIcaOpening.substr(0, 3)), kMoreData);
  EXPECT_EQ(ica->Send(0, kIcaOpening.substr(3)), kDone);
  EXPECT_EQ(ProtocolNames(ica->app_stack), "IP TCP CTRXICA");
  // One byte of CGP is no ICA, and waits for the rest of the banner.
  lyx::intrusive_ptr<Wire> cgp = OpenIca(false);
  EXPECT_EQ(cgp->Send(0, "\x1a"), kMoreData);
  EXPECT_EQ(cgp->Send(0, "CGP/01"), kDone);
  EXPECT_EQ(ProtocolNames(cgp->app_stack), "IP TCP CTRXCGP");
}

TEST_F(CitrixTest, RefusalsAndTheCurrentName) {
  // A near-IMA record leaves the port's CTRXICA alone; anything else resets it.
  EXPECT_TRUE(CurrentSurvivesRefusal(kTransportTcp, 1494, ImaRecord("CITRI"), Id(CitrixInspector::kIca)));
  EXPECT_FALSE(CurrentSurvivesRefusal(kTransportTcp, 1494, ImaRecord("DITRIX"), Id(CitrixInspector::kIca)));
  EXPECT_FALSE(CurrentSurvivesRefusal(kTransportTcp, 1494, "hello", Id(CitrixInspector::kIca)));
}

TEST_F(CitrixTest, TheFrontEndsRules) {
  KeyValueRuleStore* http = rig.HeaderRules();
  ASSERT_NE(http, nullptr);
  struct Case {
    const char* key;
    const char* value;
    bool named;
  } cases[] = {
      {"GET", "/Citrix/PNAgent/config.xml", true},   {"POST", "/Citrix/PNAgent/enum.aspx", true},
      {"GET", "/Citrix/XenApp/site/default.aspx", true}, {"POST", "/Citrix/XenAppWeb", true},
      {"GET", "/citrix/other", false},                {"User-Agent", "Citrix/PNAMain.exe", true},
      {"User-Agent", "PNAMain.exe/1", false},
  };
  for (const Case& c : cases) {
    InspectorChain chain;
    http->SetupRule(c.key, c.value, murb_strlen(c.value), chain);
    EXPECT_EQ(!chain.empty(), c.named) << c.key << " " << c.value;
  }
  EXPECT_EQ(FetchIcaFile(kLaunch, Response("text/html", "<html/>")), "TCP HTTP CTRXICA");
}

TEST_F(CitrixTest, AnIcaFilesTitleIsReportedAndLearnt) {
  Subscribe({"citrix.paname"});
  EXPECT_EQ(FetchIcaFile(kLaunch, Response("application/x-ica", kIcaFile)), "TCP HTTP CTRXICA");
  EXPECT_EQ(Titles(), std::vector<std::string>{"Notepad"});
  EXPECT_EQ(own()->titles().size(), 1u);
  // A later ICA connection between the same addresses reports it.
  lyx::intrusive_ptr<Wire> ica = OpenIca();
  EXPECT_EQ(ica->Send(0, kIcaOpening), kKeepAttributes);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Notepad", "Notepad"}));
  // Another client's does not.
  lyx::intrusive_ptr<Wire> other = OpenIca();
  other->tuple.src = IpAddr(0, 0x0A000002);
  other->Send(0, kIcaOpening);
  EXPECT_EQ(Titles().size(), 2u);
}

TEST_F(CitrixTest, ATitleCutAcrossPiecesIsReportedOnce) {
  Subscribe({"citrix.paname"});
  for (size_t pieces : {2u, 7u, 40u}) {
    log.values.clear();
    FetchIcaFile(kLaunch, Response("application/x-ica", kIcaFile + "Title=Second\r\n"), pieces);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Notepad", "Second"})) << pieces;
  }
}

TEST_F(CitrixTest, TheContentTypesOfAnIcaFile) {
  Subscribe({"citrix.paname"});
  struct Case {
    const char* type;
    size_t titles;
  } cases[] = {
      {"application/x-ica", 1},   {"application/x-ica; charset=utf-8", 1}, {"APPLICATION/X-CTXRADE", 1},
      {"application/x-ic", 0},    {"text/plain", 0},                       {"application/x-icat", 1},
  };
  for (const Case& c : cases) {
    log.values.clear();
    FetchIcaFile(kLaunch, Response(c.type, kIcaFile));
    EXPECT_EQ(Titles().size(), c.titles) << c.type;
  }
}

TEST_F(CitrixTest, AnOverlongTitleEndsTheScan) {
  Subscribe({"citrix.paname"});
  FetchIcaFile(kLaunch, Response("application/x-ica", "Title=" + std::string(257, 'a') + "\r\nTitle=b\r\n"));
  EXPECT_TRUE(Titles().empty());
}

TEST_F(CitrixTest, WithoutSubscribersNothingIsWatched) {
  FetchIcaFile(kLaunch, Response("application/x-ica", kIcaFile));
  Subscribe({"citrix.paname"});
  lyx::intrusive_ptr<Wire> ica = OpenIca();
  EXPECT_EQ(ica->Send(0, kIcaOpening), kKeepAttributes);
  EXPECT_TRUE(Titles().empty());
}

TEST_F(CitrixTest, FrameHeaders) {
  struct Case {
    uint8_t first, second;
    uint64_t length;
    int priority;
  } cases[] = {{0x05, 0x00, 5, 0}, {0x05, 0x40, 5, 1}, {0xFF, 0xFF, 0x3FFF, 3}, {0x00, 0x81, 256, 2}};
  for (const Case& c : cases) {
    const auto h = ReadIcaFrameHeader(c.first, c.second);
    EXPECT_EQ(h.length, c.length);
    EXPECT_EQ(h.priority, c.priority);
  }
}

TEST_F(CitrixTest, FramePrioritiesAfterTheStartMessage) {
  Subscribe({"citrix.priority"});
  lyx::intrusive_ptr<Wire> ica = OpenIca();
  EXPECT_EQ(ica->Send(0, kIcaOpening), kKeepAttributes);
  ica->Send(0, kStart + std::string(1, '\0'));  // four bytes: not the start message
  ica->Send(0, Frame(3, 2));
  EXPECT_TRUE(ValuesOf(log, "citrix.priority").empty());
  ica->Send(0, kStart);
  // Three whole frames; a header cut after its first byte; a frame longer
  // than its packet.
  ica->Send(0, Frame(1, 3) + Frame(2, 0) + Frame(3, 4));
  const std::string cut = Frame(2, 1);
  ica->Send(1, cut.substr(0, 1));
  ica->Send(1, cut.substr(1));
  const std::string big = Frame(1, 100);
  ica->Send(0, big.substr(0, 40));
  ica->Send(0, big.substr(40) + Frame(0, 1));
  const std::string p1("\x01", 1), p2("\x02", 1), p3("\x03", 1), p0("\x00", 1);
  EXPECT_EQ(ValuesOf(log, "citrix.priority"), (std::vector<std::string>{p1, p2, p3, p2, p1, p0}));
}

TEST_F(CitrixTest, AHeaderCutIntoOneBytePackets) {
  Subscribe({"citrix.priority"});
  lyx::intrusive_ptr<Wire> ica = OpenIca();
  ica->Send(0, kIcaOpening);
  ica->Send(0, kStart);
  // Each byte of a header in a packet of its own, then the frame's
  // payload, then a whole frame.
  const std::string cut = Frame(2, 1);
  ica->Send(0, cut.substr(0, 1));
  ica->Send(0, cut.substr(1, 1));
  ica->Send(0, cut.substr(2));
  ica->Send(0, Frame(3, 0));
  EXPECT_EQ(ValuesOf(log, "citrix.priority"), (std::vector<std::string>{"\x02", "\x03"}));
}

TEST_F(CitrixTest, NoMetadataNoMonitor) {
  Subscribe({"citrix.priority", "citrix.paname"});
  lyx::intrusive_ptr<Wire> ica = OpenIca(false);
  EXPECT_EQ(ica->Send(0, kIcaOpening), kDone);
  ica->Send(0, kStart);
  ica->Send(0, Frame(1, 3));
  EXPECT_TRUE(log.values.empty());
}

TEST_F(CitrixTest, MutatedSessionsAreReadSafely) {
  Subscribe({"citrix.priority", "citrix.paname"});
  const Session ica = {{0, kIcaOpening}, {0, kStart}, {0, Frame(1, 3) + Frame(2, 0)}, {1, Frame(3, 4).substr(0, 3)},
                       {1, Frame(3, 4).substr(3) + Frame(0, 1)}};
  EXPECT_GT(ForEachMutation(ica,
                            [&](const Session& s) {
                              lyx::intrusive_ptr<Wire> w = OpenIca();
                              for (const SessionStep& step : s) w->Send(step.direction, step.bytes);
                            }),
            0u);
  const Session web = {{0, kLaunch}, {1, Response("application/x-ica", "Title=Notepad\r\nTitle=Word\r\n")}};
  EXPECT_GT(ForEachMutation(web, [&](const Session& s) { FetchIcaFile(s[0].bytes, s[1].bytes, 3); }, 100), 0u);
  EXPECT_LE(own()->titles().size(), citrix::TitleTable::kMaxTitles);
}

}  // namespace
}  // namespace zorv::testing

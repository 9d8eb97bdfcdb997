// The line plug-in's thread instance: names the LINE messenger, its calls
// and the games published for it.  Five payload heuristics look at the
// first one or two packets of each direction of every new UDP and TCP
// connection (the packet counts of both directions carry their state); a
// rule table claims web and TLS traffic by host, user agent and URL; and
// while a call's media flow is followed, "line.call.attempt",
// "line.call.ringing" and "line.call.success" report its progress.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/packet_view.h"

namespace zorv {

using LinePacket = PacketView;

// Verdicts of the heuristics, before the plug-in acts on them.
enum class LineVerdict { Refuse, Wait, Line, LineCall, LineMedia, LineMediaCall };

LineVerdict JudgeCallUdp(const LinePacket& p);   // call request / answer
LineVerdict JudgeMediaUdp(const LinePacket& p);  // B6 hello / answer
LineVerdict JudgeRtpUdp(const LinePacket& p);    // 80 78 media
LineVerdict JudgeTcpHello(const LinePacket& p);  // 80 02 00 hello
LineVerdict JudgeTcpFixed(const LinePacket& p);  // fixed-size hello

// What a later packet of a followed media flow says of the call.
enum class LineCallEvent { None, Ringing, Success };
LineCallEvent ReadCallEvent(const LinePacket& p);

class LineInspector : public DeclaredPlugin<LineInspector> {
 public:
  static constexpr const char* kAttemptAttr = "line.call.attempt";
  static constexpr const char* kSuccessAttr = "line.call.success";
  static constexpr const char* kRingingAttr = "line.call.ringing";
  // The host of the game downloads that rows of the table name by path.
  static constexpr const char* kGameDownloadHost = "dl.smp.hangame.com";

  static constexpr const char* kProtocols[] = {"LINE", "LINEMDIA", "LINEGAME"};
  enum : uint32_t { kLine, kLineMedia, kLineGame };

  // The three attributes.
  static bool OnInitPlugin();
  // The attribute identifiers, after the five any-port rules and the
  // table.
  void OnBind();
  void OnUnbind();

  // All work is done by the rule callbacks.
  InspectFn Inspect;

  // The any-port heuristics.
  InspectFn InspectCallUdp;
  InspectFn InspectMediaUdp;
  InspectFn InspectRtpUdp;
  InspectFn InspectTcpHello;
  InspectFn InspectTcpFixed;
  // A later packet of a followed call's media flow.
  InspectFn WatchCall;

  // Table callbacks: one identifier pushed and made current unless it is
  // the top already; kDone.
  InspectFn PushLine;
  InspectFn PushLineGame;
  // A download path: a game only on the game-download host, else kNoMatch.
  InspectFn MatchGameDownload;

  // What each heuristic refuses at once on a connection's first data (on
  // TCP whichever direction and packet counts it comes with).
  // A call request: A7 D7 01 82 and a digit.
  static constexpr FirstDataTest kFirstDataTestCallUdp = FirstDataTest::Sizes(5).FirstBytes(0xA7);
  // A B6 hello of 16 or 73 bytes.
  static constexpr FirstDataTest kFirstDataTestMediaUdp = FirstDataTest::Sizes(16, 73).FirstBytes(0xB6);
  // 80 78 media of at least 8 bytes.
  static constexpr FirstDataTest kFirstDataTestRtpUdp = FirstDataTest::Sizes(8).FirstBytes(0x80);
  // The 80 02 00 hello or its answer, or the 78 BB second packet.
  static constexpr FirstDataTest kFirstDataTestTcpHello = FirstDataTest::Sizes(5).FirstBytes(0x78, 0x80);
  // The fixed hellos (69, 85 bytes) and their answer (101 bytes).
  static constexpr FirstDataTest kFirstDataTestTcpFixed = FirstDataTest::Sizes(69, 101).FirstBytes(0x59, 0x5D);
  // The any-port rules in the order they go in.
  static constexpr PortRule<LineInspector> kPortRules[] = {
      {kTransportUdp, 0, PortCall<&LineInspector::InspectCallUdp>, kPriorityDefault, &kFirstDataTestCallUdp},
      {kTransportUdp, 0, PortCall<&LineInspector::InspectMediaUdp>, kPriorityDefault, &kFirstDataTestMediaUdp},
      {kTransportUdp, 0, PortCall<&LineInspector::InspectRtpUdp>, kPriorityDefault, &kFirstDataTestRtpUdp},
      {kTransportTcp, 0, PortCall<&LineInspector::InspectTcpHello>, kPriorityDefault, &kFirstDataTestTcpHello},
      {kTransportTcp, 0, PortCall<&LineInspector::InspectTcpFixed>, kPriorityDefault, &kFirstDataTestTcpFixed},
  };
  // The web and TLS rules, in the order they are added (line_rules.cpp).
  static const ServiceRule<LineInspector> kServiceRules[];

  int32_t line_id() const { return protocol_id(kLine); }
  int32_t linemdia_id() const { return protocol_id(kLineMedia); }
  int32_t linegame_id() const { return protocol_id(kLineGame); }

 private:
  // Acts on a verdict: pushes, dispatches "line.call.attempt", arms the
  // call watch.
  uint32_t Apply(LineVerdict verdict, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);

  int32_t attempt_attr_ = 0;
  int32_t success_attr_ = 0;
  int32_t ringing_attr_ = 0;
};

}  // namespace zorv

// The line plug-in's thread instance: names the LINE messenger, its calls
// and the games published for it.  Five payload heuristics look at the
// first one or two packets of each direction of every new UDP and TCP
// connection (the packet counts of both directions carry their state); a
// rule table claims web and TLS traffic by host, user agent and URL; and
// while a call's media flow is followed, "line.call.attempt",
// "line.call.ringing" and "line.call.success" report its progress.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/packet_view.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"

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

class LineInspector : public Inspector, public PluginImpl<LineInspector> {
 public:
  static constexpr const char* kAttemptAttr = "line.call.attempt";
  static constexpr const char* kSuccessAttr = "line.call.success";
  static constexpr const char* kRingingAttr = "line.call.ringing";
  // The host of the game downloads that rows of the table name by path.
  static constexpr const char* kGameDownloadHost = "dl.smp.hangame.com";

  // The identifiers, the five any-port rules, the table, the attributes.
  void Initialize();
  void ExitThread();

  // All work is done by the rule callbacks.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // The any-port heuristics.
  uint32_t InspectCallUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectMediaUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectRtpUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectTcpHello(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectTcpFixed(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // A later packet of a followed call's media flow.
  uint32_t WatchCall(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Table callbacks: one identifier pushed and made current unless it is
  // the top already; 0x80.
  uint32_t PushLine(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushLineGame(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // A download path: a game only on the game-download host, else 0x40.
  uint32_t MatchGameDownload(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t line_id() const { return line_id_; }
  int32_t linemdia_id() const { return linemdia_id_; }
  int32_t linegame_id() const { return linegame_id_; }

 private:
  // Acts on a verdict: pushes, dispatches "line.call.attempt", arms the
  // call watch.
  uint32_t Apply(LineVerdict verdict, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  void SetPortRules(bool add);

  int32_t line_id_ = 0;
  int32_t linemdia_id_ = 0;
  int32_t linegame_id_ = 0;
  int32_t attempt_attr_ = 0;
  int32_t success_attr_ = 0;
  int32_t ringing_attr_ = 0;
  ServiceRuleStores stores_;
};

// The web and TLS rules, in the order they are added.
extern const ServiceRule<LineInspector> kLineRules[];

bool InitLinePlugin();

}  // namespace zorv

// The web and TLS rules: the service's hosts and user agents, the game
// hosts, URLs and user agents.
#include "line_inspector.h"

namespace zorv {

namespace {

constexpr auto kLine = ServiceCall<&LineInspector::PushLine>;
constexpr auto kGame = ServiceCall<&LineInspector::PushLineGame>;
constexpr auto kDownload = ServiceCall<&LineInspector::MatchGameDownload>;
constexpr uint32_t kWebAndTls = StoreHttp | StoreTls;

}  // namespace

const ServiceRule<LineInspector> kLineRules[] = {
    // The service's domains.
    {StoreHttp, "Host", "line.me", kLine},
    {StoreHttp, "Host", "*.line.me", kLine},
    {StoreHttp, "Host", "line.naver.jp", kLine},
    {StoreHttp, "Host", "*.line.naver.jp", kLine},
    {kWebAndTls, "Host", "line-apps.com", kLine},
    {kWebAndTls, "Host", "*.line-apps.com", kLine},
    {StoreHttp, "Host", "line-scdn.net", kLine},
    {StoreHttp, "Host", "*.line-scdn.net", kLine},
    {StoreHttp, "User-Agent", "LINE/*", kLine, kPriorityWeak},
    {StoreHttp, "User-Agent", "LINE *", kLine, kPriorityWeak},
    // Game hosts.
    {StoreHttp, "Host", "linegame.jp", kGame},
    {kWebAndTls, "Host", "*.linegame.jp", kGame},
    {StoreHttp, "Host", "game.line-scdn.net", kGame},
    {StoreHttp, "Host", "game.line.me", kGame},
    {StoreHttp, "Host", "*.hangame.co.jp", kGame},
    {StoreHttp, "Host", "*.hangame.com", kGame},
    {StoreHttp, "POST", "/hbburst/*", kGame},
    {StoreHttp, "GET", "/hbburst/*", kGame},
    {StoreHttp, "GET", "/nutlings/*", kGame},
    // Game downloads, named only on the download host.
    {StoreHttp, "GET", "/jp-smp/dist/SJLGCOFFEE/*", kDownload, kPriorityWeak},
    {StoreHttp, "GET", "/jp-smp/dist/SJLGLINEHC/*", kDownload, kPriorityWeak},
    {StoreHttp, "GET", "/jp-smp/dist/SJLINEPANG/*", kDownload, kPriorityWeak},
    {StoreHttp, "GET", "/jp-smp/dist/SJLGBLOCKP/*", kDownload, kPriorityWeak},
    {StoreHttp, "GET", "/jp-smp/dist/SJFISHING/*", kDownload, kPriorityWeak},
    {StoreHttp, "GET", "/jp-smp/dist/SJLGNJUMP/*", kDownload, kPriorityWeak},
    {StoreHttp, "GET", "/jp-smp/dist/SJLGDSHOO/*", kDownload, kPriorityWeak},
    {StoreHttp, "GET", "/jp-smp/dist/SJLGDOZER/*", kDownload, kPriorityWeak},
    {StoreHttp, "GET", "/jp-smp/dist/LGCHASER/*", kDownload, kPriorityWeak},
    {StoreHttp, "GET", "/jp-smp/dist/SJLGPPP/*", kDownload, kPriorityWeak},
    {StoreHttp, "GET", "/jp-smp/dist/SJLGNNL/*", kDownload, kPriorityWeak},
    {StoreHttp, "GET", "/jp-smp/dist/LGCAR/*", kDownload, kPriorityWeak},
    // Game user agents.
    {StoreHttp, "User-Agent", "linecartoonwars/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "CookieRunForLine/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "HB_BURST/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGCOFFEE/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGSUGAR/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LINE%20Bubble/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "iphoneapp.linebubble/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "linebubble-android/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LINE%20PLAY/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "iphoneapp.lineplay/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "androidapp.lineplay/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLINEPANG/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LINE%20Rangers/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGPP/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "ZOOKEEPER%20LINE/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "AirPenguin/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "DashGirl/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGDERON/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "Dragon%20Flight/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGDSHOO/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LineLetsGolf/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGRENREN/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LINEPONG/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LineTouch/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "MapleVillage/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LineFishingMaster/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGNNL/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LGCHASER/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "PatisserieForLine/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "Patisserie *", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGPHERO/*", kGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "runrun_line/*", kGame, kPriorityWeak},
    ServiceRuleEnd<LineInspector>(),
};

static_assert(sizeof kLineRules / sizeof kLineRules[0] == 64, "63 rows and the end row");

}  // namespace zorv

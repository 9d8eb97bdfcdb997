// The web and TLS rules: the service's hosts and user agents, the game
// hosts, URLs and user agents.
#include "line_inspector.h"

namespace zorv {

namespace {

constexpr auto kPushLine = ServiceCall<&LineInspector::PushLine>;
constexpr auto kPushGame = ServiceCall<&LineInspector::PushLineGame>;
constexpr auto kDownload = ServiceCall<&LineInspector::MatchGameDownload>;
constexpr uint32_t kWebAndTls = StoreHttp | StoreTls;

}  // namespace

const ServiceRule<LineInspector> LineInspector::kServiceRules[] = {
    // The service's domains.
    {StoreHttp, "Host", "line.me", kPushLine},
    {StoreHttp, "Host", "*.line.me", kPushLine},
    {StoreHttp, "Host", "line.naver.jp", kPushLine},
    {StoreHttp, "Host", "*.line.naver.jp", kPushLine},
    {kWebAndTls, "Host", "line-apps.com", kPushLine},
    {kWebAndTls, "Host", "*.line-apps.com", kPushLine},
    {StoreHttp, "Host", "line-scdn.net", kPushLine},
    {StoreHttp, "Host", "*.line-scdn.net", kPushLine},
    {StoreHttp, "User-Agent", "LINE/*", kPushLine, kPriorityWeak},
    {StoreHttp, "User-Agent", "LINE *", kPushLine, kPriorityWeak},
    // Game hosts.
    {StoreHttp, "Host", "linegame.jp", kPushGame},
    {kWebAndTls, "Host", "*.linegame.jp", kPushGame},
    {StoreHttp, "Host", "game.line-scdn.net", kPushGame},
    {StoreHttp, "Host", "game.line.me", kPushGame},
    {StoreHttp, "Host", "*.hangame.co.jp", kPushGame},
    {StoreHttp, "Host", "*.hangame.com", kPushGame},
    {StoreHttp, "POST", "/hbburst/*", kPushGame},
    {StoreHttp, "GET", "/hbburst/*", kPushGame},
    {StoreHttp, "GET", "/nutlings/*", kPushGame},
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
    {StoreHttp, "User-Agent", "linecartoonwars/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "CookieRunForLine/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "HB_BURST/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGCOFFEE/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGSUGAR/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LINE%20Bubble/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "iphoneapp.linebubble/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "linebubble-android/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LINE%20PLAY/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "iphoneapp.lineplay/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "androidapp.lineplay/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLINEPANG/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LINE%20Rangers/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGPP/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "ZOOKEEPER%20LINE/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "AirPenguin/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "DashGirl/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGDERON/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "Dragon%20Flight/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGDSHOO/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LineLetsGolf/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGRENREN/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LINEPONG/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LineTouch/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "MapleVillage/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LineFishingMaster/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGNNL/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "LGCHASER/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "PatisserieForLine/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "Patisserie *", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "SJLGPHERO/*", kPushGame, kPriorityWeak},
    {StoreHttp, "User-Agent", "runrun_line/*", kPushGame, kPriorityWeak},
    ServiceRuleEnd<LineInspector>(),
};

static_assert(sizeof LineInspector::kServiceRules / sizeof LineInspector::kServiceRules[0] == 64,
              "63 rows and the end row");

}  // namespace zorv

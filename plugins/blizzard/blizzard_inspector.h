// The blizzard plug-in: the publisher's, Battle.net's and World of
// Warcraft's web sites, content hosts, agents and launchers by HTTP and TLS
// rules; the Battle.net service protocol on TCP 1119 and the game protocol
// on TCP 3724 by the first payload of each side; and the game's BitTorrent
// tracker, handed to the bittorrent plug-in's tracker registry so that an
// announce to it reads BITTORRE and WOWGAME.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class BlizzardInspector : public DeclaredPlugin<BlizzardInspector> {
 public:
  static constexpr const char* kProtocols[] = {"BLIZZARD", "BLIZSITE", "BLIZCLNT", "BLIZDWNL", "BATTLNET",
                                               "BNETGAME", "BNETAPP",  "BNETSITE", "WOWGAME"};
  enum : uint32_t {
    kBlizzard,
    kBlizSite,
    kBlizClient,
    kBlizDownload,
    kBattleNet,
    kBnetGame,
    kBnetApp,
    kBnetSite,
    kWow,
  };

  // The tracker hosts of the game, registered with the bittorrent plug-in.
  static constexpr const char* kTrackerPattern = "*.tracker.worldofwarcraft.com";

  // Never attached on its own: kNoMatch.
  InspectFn Inspect;
  // TCP 1119: waits on the client's first payload, names BATTLNET BNETGAME
  // on the server's first answer when it has one of the service's two
  // openings, kNoMatch otherwise.
  InspectFn InspectBattleNet;
  // TCP 3724: the server's greeting, sent before the client said anything,
  // names WOWGAME.
  InspectFn InspectWorldOfWarcraft;

  // kProtocols[Parent] (unless it is the top) then kProtocols[Child]
  // without making it current; nothing when Child is the top already.
  // Always kDone.
  template <uint32_t Parent, uint32_t Child>
  uint32_t PushWithParent(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    PushChildOf(conn, protocol_id(Parent), protocol_id(Child));
    return kDone;
  }

  static constexpr PortRule<BlizzardInspector> kPortRules[] = {
      {kTransportTcp, 1119, PortCall<&BlizzardInspector::InspectBattleNet>},
      {kTransportTcp, 3724, PortCall<&BlizzardInspector::InspectWorldOfWarcraft>},
  };

  void OnBind();
  void OnUnbind();

  static void PushChildOf(lyx::intrusive_ptr<Conn>& conn, int32_t parent, int32_t child);

 private:
  template <uint32_t Parent, uint32_t Child>
  static constexpr auto Pair = ServiceCallOf<BlizzardInspector, &BlizzardInspector::PushWithParent<Parent, Child>>;
  template <uint32_t Name>
  static constexpr auto Alone = ServiceCallOf<BlizzardInspector, &BlizzardInspector::PushNamed<Name>>;

 public:
  // The web and TLS rules, in the order they are installed: HTTP first,
  // then (after the tracker registration) TLS.
  static constexpr ServiceRule<BlizzardInspector> kServiceRules[] = {
      {StoreHttp, "Host", "*.blizzard.com", Pair<kBlizzard, kBlizSite>},
      {StoreHttp, "Referer", "*.blizzard.com/*", Pair<kBlizzard, kBlizSite>},
      {StoreHttp, "Host", "*.battle.net", Pair<kBattleNet, kBnetSite>},
      {StoreHttp, "Referer", "*.battle.net/*", Pair<kBattleNet, kBnetSite>},
      {StoreHttp, "Host", "*.worldofwarcraft.com", Alone<kWow>},
      {StoreHttp, "Host", "*.warcraft.com", Alone<kWow>},
      // Download and Battle.net content hosts.
      {StoreHttp, "Host", "blzddist1-a.akamaihd.net", Alone<kBlizzard>},
      {StoreHttp, "Host", "blzddistkr1-a.akamaihd.net", Alone<kBlizzard>},
      {StoreHttp, "Host", "bnetcmsus-a.akamaihd.net", Alone<kBattleNet>},
      {StoreHttp, "Host", "blz-contentstack-images.akamaized.net", Alone<kBattleNet>},
      {StoreHttp, "Host", "bnetproduct-a.akamaihd.net", Alone<kBattleNet>},
      {StoreHttp, "Host", "blzmedia-a.akamaihd.net", Alone<kBattleNet>},
      // Agents, web clients and launchers.
      {StoreHttp, "User-Agent", "BlizzardAgent*", Pair<kBattleNet, kBnetApp>},
      {StoreHttp, "User-Agent", "Blizzard Web Client*", Pair<kBlizzard, kBlizClient>},
      {StoreHttp, "User-Agent", "Battle.net/*", Pair<kBattleNet, kBnetApp>, kPriorityWeak},
      {StoreHttp, "User-Agent", "Battle.net Web Client*", Pair<kBattleNet, kBnetSite>, kPriorityWeak},
      {StoreHttp, "User-Agent", "Blizzard Downloader*", Pair<kBlizzard, kBlizDownload>, kPriorityWeak},
      {StoreHttp, "User-Agent", "BlizzardDownloader*", Pair<kBlizzard, kBlizDownload>, kPriorityWeak},
      {StoreHttp, "User-Agent", "BlizzardLauncher*", Pair<kBlizzard, kBlizDownload>, kPriorityWeak},
      // TLS server names.
      {StoreTls, "Host", "battle.net", Pair<kBattleNet, kBnetSite>},
      {StoreTls, "Host", "*.battle.net", Pair<kBattleNet, kBnetSite>},
      {StoreTls, "Host", "www.blizzard.com", Alone<kBlizzard>},
      {StoreTls, "Host", "bnetcmsus-a.akamaihd.net", Alone<kBattleNet>},
      {StoreTls, "Host", "blz-contentstack-images.akamaized.net", Alone<kBattleNet>},
      {StoreTls, "Host", "blzmedia-a.akamaihd.net", Pair<kBattleNet, kBnetSite>},
      {StoreTls, "Host", "bnetproduct-a.akamaihd.net", Pair<kBattleNet, kBnetSite>},
      ServiceRuleEnd<BlizzardInspector>(),
  };
};

}  // namespace zorv

// The steam plug-in: the Steam platform's community and store sites, its
// client's web requests, its content-download protocol on TCP 27014 to
// 27050, its "VS01" and "VT01" connections and the query and connect
// datagrams of game servers on any UDP port.  Every name goes under STEAM.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"

namespace zorv {

class SteamInspector : public DeclaredPlugin<SteamInspector> {
 public:
  static constexpr const char* kProtocols[] = {"STEAMSOC", "STEAMDLC", "STEAMGME", "STEAMCLI", "STEAM"};
  enum : uint32_t { kCommunity, kDownload, kGame, kClient, kSteam };

  // The content servers' ports.
  static constexpr uint16_t kDownloadPortLow = 27014;
  static constexpr uint16_t kDownloadPortHigh = 27050;

  // Never attached on its own: kDone.
  InspectFn Inspect;
  // TCP 27014 to 27050: the download protocol's openings and the VT01
  // greeting.
  InspectFn InspectTcp;
  // Any UDP flow: VS01, the five-byte 05 01 exchange, the game-server
  // queries and connects.
  InspectFn InspectUdp;
  // STEAM (unless it is the top), then STEAMCLI for a User-Agent holding
  // "Valve" or STEAMGME for one that begins with "Half".
  InspectFn ClassifyWebClient;
  // STEAM (unless it is the top), then STEAMSOC.
  InspectFn PushCommunity;

  // A first datagram of 4 bytes or fewer, or opening with none of VS01,
  // the 05 01 exchange, the connectionless FF and the list query's 31,
  // InspectUdp refuses at once.
  static constexpr FirstDataTest kUdpFirstTest = FirstDataTest::Sizes(5).FirstBytes('V', 0x05, 0xFF, 0x31);
  static constexpr PortRule<SteamInspector> kPortRules[] = {
      {kTransportUdp, 0, PortCall<&SteamInspector::InspectUdp>, kPriorityDefault, &kUdpFirstTest},
  };

  static constexpr ServiceRule<SteamInspector> kServiceRules[] = {
      {StoreHttp, "User-Agent", "Valve/Steam*", ServiceCall<&SteamInspector::ClassifyWebClient>},
      {StoreHttp, "User-Agent", "Half-Life 2", ServiceCall<&SteamInspector::ClassifyWebClient>},
      {StoreHttp, "Host", "*.steamcommunity.com", ServiceCall<&SteamInspector::PushCommunity>},
      {StoreHttp, "Host", "steamcommunity.com", ServiceCall<&SteamInspector::PushCommunity>},
      {StoreHttp, "Host", "*.steampowered.com", ServiceCall<&SteamInspector::ClassifyWebClient>},
      {StoreTls, "Host", "*.steamcommunity.com", ServiceCall<&SteamInspector::PushCommunity>},
      {StoreTls, "Host", "steamcommunity.com", ServiceCall<&SteamInspector::PushCommunity>},
      {StoreTls, "Host", "*.steampowered.com", ServiceCallOf<SteamInspector, &SteamInspector::PushNamed<kSteam>>},
      ServiceRuleEnd<SteamInspector>(),
  };

  // The download ports' rule (a range the port table cannot hold).
  void OnBind();
  void OnUnbind();

 private:
  // STEAM made current, then `second` appended, whatever the top is.
  uint32_t PushPair(Conn& conn, uint32_t second);

  IpPortRuleStore* download_rules_ = nullptr;
};

}  // namespace zorv

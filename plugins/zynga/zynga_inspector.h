// The zynga plug-in: Zynga's sites and content hosts by HTTP and TLS
// rules, and its games played as canvas applications of the social
// network: a request to the publisher's hosts from a canvas page is named
// FACEBOOK and the game of the page, the games with domains of their own
// get host rules, and every canvas name is registered with the facebook
// plug-in's application registry, which names the network's own traffic
// of those games.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

struct FlowString;

class ZyngaInspector : public DeclaredPlugin<ZyngaInspector> {
 public:
  static constexpr const char* kProtocols[] = {"ZYNGAGAM", "ZYNGAPOK", "FARMVILE", "MAFIAWAR"};
  enum : uint32_t { kGames, kPoker, kFarmVille, kMafiaWars };

  // A canvas application: the first path segment of its page under the
  // network's canvas host, and the name it is reported with.
  struct CanvasGame {
    const char* name;
    uint32_t protocol;  // index into kProtocols
  };
  static const CanvasGame kCanvasGames[];
  static const uint32_t kCanvasGameCount;

  // The canvas page prefix, with and without its final '/'.
  static constexpr char kCanvasPrefix[] = "http://apps.facebook.com/";

  // The canvas game whose page `referer` is (the first row whose name the
  // path begins with), or null.
  static const CanvasGame* FindCanvasGame(const FlowString& referer);
  // Whether `referer` lies under the canvas host.
  static bool IsCanvasReferer(const FlowString& referer);

  // Never attached on its own: kDone.
  InspectFn Inspect;
  // The publisher's hosts: FACEBOOK and the page's game for a request
  // from a canvas page, ZYNGAGAM otherwise (neither pushed when on top).
  InspectFn ClassifyByReferer;
  // FACEBOOK (for a request from a canvas page, unless it is the top),
  // then kProtocols[I] made current whatever the top is.
  template <uint32_t I>
  uint32_t PushCanvasGame(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    PushGame(parent, conn, protocol_id(I));
    return kDone;
  }
  // ZYNGAGAM made current whatever the top is.
  InspectFn PushGames;

  void OnBind();
  void OnUnbind();

 private:
  template <uint32_t I>
  static constexpr auto Canvas = ServiceCallOf<ZyngaInspector, &ZyngaInspector::PushCanvasGame<I>>;
  void PushGame(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, int32_t game);

  int32_t facebook_id_ = 0;

 public:
  static constexpr ServiceRule<ZyngaInspector> kServiceRules[] = {
      // The publisher's domains.
      {StoreHttp, "Host", "zynga.com", ServiceCall<&ZyngaInspector::ClassifyByReferer>},
      {StoreHttp, "Host", "zyngawithfriends.com", ServiceCall<&ZyngaInspector::ClassifyByReferer>},
      {StoreHttp, "Host", "*.zynga.com", ServiceCall<&ZyngaInspector::ClassifyByReferer>},
      {StoreHttp, "Host", "*.zyngawithfriends.com", ServiceCall<&ZyngaInspector::ClassifyByReferer>},
      // The content domain, the storage host and the content hosts.
      {StoreHttp, "Host", "*.zgncdn.com", ServiceCall<&ZyngaInspector::PushGames>},
      {StoreHttp, "Host", "zynga.s3.amazonaws.com", ServiceCall<&ZyngaInspector::PushGames>},
      {StoreHttp, "Host", "zynga1-a.akamaihd.net", ServiceCall<&ZyngaInspector::PushGames>},
      {StoreHttp, "Host", "zynga2-a.akamaihd.net", ServiceCall<&ZyngaInspector::PushGames>},
      {StoreHttp, "Host", "zynga3-a.akamaihd.net", ServiceCall<&ZyngaInspector::PushGames>},
      {StoreHttp, "Host", "zynga4-a.akamaihd.net", ServiceCall<&ZyngaInspector::PushGames>},
      // The same over TLS.
      {StoreTls, "Host", "zynga.com", Canvas<kGames>},
      {StoreTls, "Host", "*.zynga.com", Canvas<kGames>},
      {StoreTls, "Host", "*.zyngawithfriends.com", Canvas<kGames>},
      {StoreTls, "Host", "*.zgncdn.com", Canvas<kGames>},
      {StoreTls, "Host", "zynga.s3.amazonaws.com", Canvas<kGames>},
      {StoreTls, "Host", "zynga1-a.akamaihd.net", Canvas<kGames>},
      {StoreTls, "Host", "zynga2-a.akamaihd.net", Canvas<kGames>},
      {StoreTls, "Host", "zynga3-a.akamaihd.net", Canvas<kGames>},
      {StoreTls, "Host", "zynga4-a.akamaihd.net", Canvas<kGames>},
      // The games with domains of their own.
      {StoreHttp | StoreTls, "Host", "*.mafiawars.com", Canvas<kMafiaWars>},
      {StoreHttp | StoreTls, "Host", "*.farmville.com", Canvas<kFarmVille>},
      {StoreHttp | StoreTls, "Host", "*.wordswithfriends.com", Canvas<kGames>},
      {StoreHttp | StoreTls, "Host", "*.yoville.com", Canvas<kGames>},
      ServiceRuleEnd<ZyngaInspector>(),
  };
};

}  // namespace zorv

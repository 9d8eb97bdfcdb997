// The gomtv plug-in's thread instance: names three services of one
// provider, its TV site "GOMTVNET", its player and other sites "GOMTVCOM"
// and its remote control "GOMREMOT", by HTTP and TLS rules and by the
// remote control's own TCP and UDP messages.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/types.h"

namespace zorv {

class FlowBuffer;

class GomtvInspector : public DeclaredPlugin<GomtvInspector> {
 public:
  static constexpr const char* kProtocols[] = {"GOMTVNET", "GOMTVCOM", "GOMREMOT"};
  enum : uint32_t { kNet, kCom, kRemote };

  GomtvInspector() = default;
  ~GomtvInspector() override = default;

  // The remote control's TCP messages.
  InspectFn Inspect;
  InspectFn InspectDatagram;
  // kProtocols[Index] pushed and made current; always kDone.
  template <uint32_t Index>
  InspectFn Push;

  // The TCP test of data after the opening word.
  static bool IsRemoteMessage(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool IsRemoteDatagram(const FlowBuffer& b, uint64_t from, uint64_t n);

  // No remote-control datagram is shorter than the 12-byte "MCLK".  (The
  // TCP test reads later packets whatever their first byte, and an opening
  // whose segments came out of order is such a packet: no test.)
  static constexpr FirstDataTest kFirstDataTestDatagram = FirstDataTest::Sizes(12);
  static constexpr PortRule<GomtvInspector> kPortRules[] = {
      {kTransportTcp, 8888},
      {kTransportTcp, 0},
      {kTransportUdp, 8888, PortCall<&GomtvInspector::InspectDatagram>},
      {kTransportUdp, 53599, PortCall<&GomtvInspector::InspectDatagram>},
      {kTransportUdp, 0, PortCall<&GomtvInspector::InspectDatagram>, kPriorityDefault, &kFirstDataTestDatagram},
  };

  static constexpr auto kPushNet = ServiceCall<&GomtvInspector::Push<kNet>>;
  static constexpr auto kPushCom = ServiceCall<&GomtvInspector::Push<kCom>>;
  static constexpr auto kPushRemote = ServiceCall<&GomtvInspector::Push<kRemote>>;
  // gomtv.net is the TV site; gomplayer.com, gretech.com, gomtv.com,
  // gomlab.co.kr, gomplayer.jp, gomaudio.com, gomtv.jp, gomplayer.cn and
  // gomlab.com the player's, the provider's and its national sites;
  // remote.gomlab.com the remote control's API host.
  static constexpr ServiceRule<GomtvInspector> kServiceRules[] = {
      {StoreHttp, "Host", "gomtv.net", kPushNet},
      {StoreHttp, "Host", "*.gomtv.net", kPushNet},
      {StoreHttp, "GET", "/GSLm.gom?*", kPushNet},
      {StoreHttp, "User-Agent", "ios_GSLm,*", kPushNet, kPriorityWeak},
      {StoreHttp, "User-Agent", "GSL_Mobile/*", kPushNet, kPriorityWeak},
      {StoreHttp, "Host", "gomplayer.com", kPushCom},
      {StoreHttp, "Host", "*.gomplayer.com", kPushCom},
      {StoreHttp, "Host", "gretech.com", kPushCom},
      {StoreHttp, "Host", "*.gretech.com", kPushCom},
      {StoreHttp, "Host", "gomtv.com", kPushCom},
      {StoreHttp, "Host", "*.gomtv.com", kPushCom},
      {StoreHttp, "Host", "gomlab.co.kr", kPushCom},
      {StoreHttp, "Host", "*.gomlab.co.kr", kPushCom},
      {StoreHttp, "Host", "gomplayer.jp", kPushCom},
      {StoreHttp, "Host", "*.gomplayer.jp", kPushCom},
      {StoreHttp, "Host", "gomaudio.com", kPushCom},
      {StoreHttp, "Host", "*.gomaudio.com", kPushCom},
      {StoreHttp, "Host", "gomtv.jp", kPushCom},
      {StoreHttp, "Host", "*.gomtv.jp", kPushCom},
      {StoreHttp, "Host", "gomplayer.cn", kPushCom},
      {StoreHttp, "Host", "*.gomplayer.cn", kPushCom},
      {StoreHttp, "Host", "gomlab.com", kPushCom},
      {StoreHttp, "Host", "*.gomlab.com", kPushCom},
      {StoreHttp, "GET", "/adnoti_i.gom?*", kPushCom},
      {StoreHttp, "GET", "/play.gom?*", kPushCom},
      {StoreHttp, "User-Agent", "GOM/*", kPushCom, kPriorityWeak},
      {StoreHttp, "User-Agent", "GOMTV/*", kPushCom, kPriorityWeak},
      {StoreHttp, "User-Agent", "GomAudio*", kPushCom, kPriorityWeak},
      {StoreHttp, "User-Agent", "GomPlayer*", kPushCom, kPriorityWeak},
      {StoreHttp, "Host", "*.remote.gomlab.com", kPushRemote},
      {StoreHttp, "Host", "remote.gomlab.com", kPushRemote},
      {StoreHttp, "User-Agent", "GomTray/*", kPushRemote, kPriorityWeak},
      {StoreHttp, "User-Agent", "GrLauncher*", kPushRemote, kPriorityWeak},
      {StoreHttp, "User-Agent", "GomRemote/*", kPushRemote, kPriorityWeak},
      {StoreTls, "Host", "*.gomtv.net", kPushNet},
      {StoreTls, "Host", "*.gomplayer.com", kPushCom},
      {StoreTls, "Host", "*.gomaudio.com", kPushCom},
      {StoreTls, "Host", "*.gomlab.co.kr", kPushCom},
      {StoreTls, "Host", "*.gomlab.com", kPushCom},
      {StoreTls, "Host", "*.gomtv.com", kPushCom},
      ServiceRuleEnd<GomtvInspector>(),
  };
};

}  // namespace zorv

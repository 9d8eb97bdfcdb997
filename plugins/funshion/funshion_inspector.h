// The funshion plug-in's thread instance: names the Funshion video service
// "FUNSHION" (and its video transfers "FUNSHVID" on top) by TCP and UDP
// payload patterns, HTTP rules and HLS live playlists, and learns servers
// and peers from DNS answers and traffic (kFunshionServersEvent,
// kFunshionPeerEndpointsEvent and kFunshionPeerServersEvent), each an IP
// rule for 180 s on every worker thread with its own check.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "framework/module_ids.h"
#include "zorv/inspector.h"
#include "zorv/inspector_callback.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "funshion_ids.h"

namespace zorv {

class FlowBuffer;

namespace funshion {

class FunshionInspector : public DeclaredPlugin<FunshionInspector> {
 public:
  static constexpr const char* kProtocols[] = {"FUNSHION", "FUNSHVID"};
  enum : uint32_t { kFunshion, kVideo };
  static constexpr SyncEventId kServerEvent = kFunshionServersEvent;
  static constexpr SyncEventId kPeerEndpointEvent = kFunshionPeerEndpointsEvent;
  static constexpr SyncEventId kPeerServerEvent = kFunshionPeerServersEvent;
  static constexpr uint32_t kLearntSeconds = 180;
  static constexpr uint16_t kPeerPort = 6699;
  // The most records one learning event carries.
  static constexpr uint32_t kMaxRecords = 16;
  static constexpr uint8_t kMinEntropy = 90;
  static constexpr const char* kServerHost = "tracker.funshion.com";
  static constexpr const char* kPeerServerHost = "peer.funshion.com";

  FunshionInspector() = default;
  ~FunshionInspector() override = default;

  // The serializations of the three learning events.
  static bool OnInitPlugin();

  InspectFn Inspect;
  InspectFn PushFunshion;
  InspectFn PushWithVideo;
  InspectFn InspectTcpStart;
  InspectFn InspectPeerDatagram;
  InspectFn InspectDatagram;
  InspectFn InspectLiveStream;
  InspectFn LearnUdpServer;
  InspectFn LearnPeerServers;
  InspectFn LearnPeerEndpoint;
  InspectFn InspectPeerEndpoint;

  void OnServerEvent(const void* payload, uint32_t size);
  void OnPeerEndpointEvent(const void* payload, uint32_t size);
  void OnPeerServerEvent(const void* payload, uint32_t size);

  // Any UDP port: no datagram form is shorter than the 17-byte keep-alive.
  // (The TCP start waits on fewer than 12 bytes whatever they are: no
  // test.)
  static constexpr FirstDataTest kFirstDataTestDatagram = FirstDataTest::Sizes(17);
  static constexpr PortRule<FunshionInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&FunshionInspector::InspectTcpStart>},
      {kTransportUdp, kPeerPort, PortCall<&FunshionInspector::InspectPeerDatagram>},
      {kTransportUdp, 0, PortCall<&FunshionInspector::InspectDatagram>, kPriorityDefault, &kFirstDataTestDatagram},
  };
  // The third store is the DNS name rule store: its rows learn servers
  // from the answers.  funshion.com is the main domain, fun.tv the second.
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  static constexpr ServiceRule<FunshionInspector> kServiceRules[] = {
      {StoreHttp, "Host", "*.funshion.com", ServiceCall<&FunshionInspector::PushFunshion>},
      {StoreHttp, "Host", "funshion.com", ServiceCall<&FunshionInspector::PushFunshion>},
      {StoreHttp, "Host", "*.fun.tv", ServiceCall<&FunshionInspector::PushFunshion>},
      {StoreHttp, "GET", "/livestream/*", ServiceCall<&FunshionInspector::InspectLiveStream>},
      {StoreHttp, "Server", "funshion", ServiceCall<&FunshionInspector::PushWithVideo>},
      {StoreHttp, "Server", "funshion/*", ServiceCall<&FunshionInspector::PushWithVideo>},
      {StoreThird, "Name", kServerHost, ServiceCall<&FunshionInspector::LearnUdpServer>},
      {StoreThird, "Name", kPeerServerHost, ServiceCall<&FunshionInspector::LearnPeerServers>},
      ServiceRuleEnd<FunshionInspector>(),
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("funshion::FunshionInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Funshion sync event";
  static constexpr EventRow<FunshionInspector> kEvents[] = {
      {kServerEvent, EventCall<&FunshionInspector::OnServerEvent>},
      {kPeerEndpointEvent, EventCall<&FunshionInspector::OnPeerEndpointEvent>},
      {kPeerServerEvent, EventCall<&FunshionInspector::OnPeerServerEvent>},
  };

  // The byte patterns over the data of a buffer from `from`.
  static bool IsTcpStart(const FlowBuffer& b, uint64_t from);
  static bool IsPeerDatagram(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool IsHexDigits(const FlowBuffer& b, uint64_t from, uint64_t n);
  // A live playlist's body start.
  static bool IsLivePlaylist(const FlowBuffer& b, uint64_t body);

  int32_t ProtocolId() const { return protocol_id(kFunshion); }
  int32_t VideoId() const { return protocol_id(kVideo); }

 private:
  void AddLearntRules(SyncEventId event, const InspectorCallback& callback, const void* payload, uint32_t size);
};

}  // namespace funshion
}  // namespace zorv

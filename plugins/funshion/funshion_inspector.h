// The funshion plug-in's thread instance: names the Funshion video service
// "FUNSHION" (and its video transfers "FUNSHVID" on top) by TCP and UDP
// payload patterns, HTTP rules and HLS live playlists, and learns servers
// and peers from DNS answers and traffic (events 17, 18 and 19), each an
// IP rule for 180 s on every worker thread with its own check.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/inspector_callback.h"
#include "framework/plugin.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "funshion_ids.h"

namespace zorv {

class FlowBuffer;

namespace funshion {

class FunshionInspector : public Inspector, public PluginImpl<FunshionInspector> {
 public:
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

  bool InitThread();
  void Initialize();
  void ExitThread();

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  uint32_t PushFunshion(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushWithVideo(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectTcpStart(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectPeerDatagram(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectDatagram(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectLiveStream(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t LearnUdpServer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t LearnPeerServers(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t LearnPeerEndpoint(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectPeerEndpoint(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  void OnServerEvent(const void* payload, uint32_t size);
  void OnPeerEndpointEvent(const void* payload, uint32_t size);
  void OnPeerServerEvent(const void* payload, uint32_t size);

  // The byte patterns over the data of a buffer from `from`.
  static bool IsTcpStart(const FlowBuffer& b, uint64_t from);
  static bool IsPeerDatagram(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool IsHexDigits(const FlowBuffer& b, uint64_t from, uint64_t n);
  // A live playlist's body start.
  static bool IsLivePlaylist(const FlowBuffer& b, uint64_t body);

  int32_t ProtocolId() const { return funshion_id_; }
  int32_t VideoId() const { return video_id_; }

 private:
  void AddLearntRules(SyncEventId event, const InspectorCallback& callback, const void* payload, uint32_t size);

  int32_t funshion_id_ = 0;
  int32_t video_id_ = 0;
};

bool InitFunshionPlugin();

}  // namespace funshion
}  // namespace zorv

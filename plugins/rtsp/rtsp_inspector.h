// The rtsp plug-in's main class: recognises RTSP on TCP port 554 and on any
// TCP port by its first start line, parses each connection with an
// RtspDpi, and turns the client ports of a SETUP response into IP and port
// rules, on every worker thread (kRtspMediaEvent), that name the media
// flows RTP and the protocols found above RTSP.  It publishes its header
// rule store (kModuleRtsp, kIfaceKeyValueRules) and its custom rules
// (kModuleRtsp, kIfaceCustomClassify, "customrule.RTSP").
#pragma once

#include <cstdint>

#include "app_list_pusher.h"
#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/module_ids.h"
#include "framework/web/web_inspector.h"
#include "rtsp_dpi.h"
#include "rtsp_ids.h"
#include "rtsp_media_event.h"
#include "zorv/lyx/list.h"

namespace zorv {

class RtspInspector : public DeclaredPlugin<RtspInspector, WebInspector<RtspDpi>> {
 public:
  static constexpr const char* kProtocols[] = {"RTP", "RTSP"};
  enum : uint32_t { kRtp, kRtsp };
  static constexpr uint32_t kModule = kModuleRtsp;
  static constexpr const char* kModuleName = "RTSP";
  static constexpr const char* kMaxPersistKey = "rtsp.maxpersist";
  static constexpr const char* kCustomRuleKey = "customrule.RTSP";
  static constexpr const char* kWebPrefix = "rtsp";
  static constexpr uint16_t kRtspPort = 554;
  // The start line is refused at once unless it opens with a blank (which
  // is skipped), the first letter of one of the methods, or the R of the
  // status line's "RTSP/".
  static constexpr FirstDataTest kFirstDataTestAnyPort =
      FirstDataTest{}.FirstBytes('\t', '\n', '\r', ' ', 'A', 'D', 'G', 'O', 'P', 'R', 'S', 'T');
  // TCP 554, then any TCP port.
  // A refusal gives way to the port table's guess of this name, which only
  // the well-known ports' rows see: they carry no test, the any-port row
  // does (a connection both match is tested by its port row's entry).
  static constexpr PortRule<RtspInspector> kPortRules[] = {
      {kTransportTcp, kRtspPort},
      {kTransportTcp, 0, {}, kPriorityDefault, &kFirstDataTestAnyPort},
  };
  // Learnt media rules live this long after their last use.
  static constexpr uint32_t kMediaRuleSeconds = 60;
  // A client port range of more ports than this is not learnt.
  static constexpr uint16_t kMaxMediaPorts = 2;
  // Distinct protocol lists whose pusher is kept for reuse.
  static constexpr uint64_t kMaxPushers = 16;

  RtspInspector();
  ~RtspInspector() override;

  // The default of "rtsp.maxpersist", the validators, the web attributes
  // and the serialisers of kRtspMediaEvent.
  static bool OnInitPlugin();
  // The warning when the handler cannot be installed.
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("RtspInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  // The "rtsp.maxpersist" listener and the thread's rule store.
  bool OnInitThread();
  bool RegisterInterfaces();
  // The web parser's protocol identifier and the web attributes.
  void OnBind();
  void OnUnbind();

  uint16_t GetMemTag() const override { return 0; }

  // A response's client ports: rules on this thread, then the event that
  // gives every other thread the same rules.
  void LearnMedia(Conn& conn, uint8_t transport, const IpAddr& address, uint16_t first, uint16_t last);
  // Rules for each port of [first, last] (at most two ports) on the
  // address, pushing the ids; whether at least one was added.
  bool AddMediaRule(const int32_t* ids, uint32_t count, uint8_t transport, const IpAddr& address, uint16_t first,
                    uint16_t last);
  // The handler of kRtspMediaEvent.
  void OnSyncEvent(const void* payload, uint32_t size);

  static constexpr EventRow<RtspInspector> kEvents[] = {{kRtspMediaEvent, EventCall<&RtspInspector::OnSyncEvent>}};
  // The header rule store's event, whose handler is the store.
  static constexpr SyncEventId kClaimedEvents[] = {kRtspRulesEvent};

  uint32_t maxpersist() const { return maxpersist_; }
  int32_t rtp_id() const { return protocol_id(kRtp); }
  int32_t rtsp_id() const { return protocol_id(kRtsp); }
  uint64_t pusher_count() const { return pushers_.size(); }

 private:
  static void OnConfigChange(void* object, const char* key, const char* previous, const char* value);
  // The kept pusher of this list, or a new one (kept, the oldest dropped
  // when there are too many).  One pusher per list makes the rule that an
  // event repeats on the thread that posted it the same rule, renewed, not
  // a second one.
  AppListPusher* PusherFor(const int32_t* ids, uint32_t count);

  uint32_t maxpersist_ = 1;
  bool listening_ = false;
  lyx::list<lyx::intrusive_ptr<AppListPusher>> pushers_;
};

// The RTSP protocol id of the calling thread's instance (0 without one).
int32_t RtspProtocolId();

}  // namespace zorv

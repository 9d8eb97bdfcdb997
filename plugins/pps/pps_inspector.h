// The pps plug-in's thread instance: names the PPStream television
// service "PPS" by its UDP datagrams on any port, by HTTP rules for its
// hosts, client and pages, through an AutoReferer on its video site (event
// 49) and by learning the address literals its redirect host sends clients
// to (event 48: later requests to that Host are PPS for 30 s).
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/lyx/string.h"
#include "framework/plugin.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "framework/web/auto_referer.h"
#include "pps_ids.h"

namespace zorv {

class FlowBuffer;
struct FlowString;

class PPSInspector : public Inspector, public PluginImpl<PPSInspector> {
 public:
  static constexpr SyncEventId kHostEvent = kPpsHostsEvent;
  static constexpr SyncEventId kRefererEvent = kPpsReferersEvent;
  static constexpr uint32_t kLearntSeconds = 30;
  static constexpr uint32_t kRefererDepth = 1;
  // The redirect host whose Location targets are learnt.
  static constexpr const char* kRedirectHost = "vurl.pps.tv";
  // The longest learnt host: an IPv6 literal.
  static constexpr uint64_t kMaxLearntHost = 45;

  PPSInspector() = default;
  ~PPSInspector() override = default;

  // Registers the handler of event 48.
  bool InitThread();
  // The AutoReferer, the UDP rule and the 14 HTTP rules.
  void Initialize();
  void ExitThread();

  // The UDP any-port rule: a PPS datagram of the current direction.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  uint32_t PushPps(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The client-update host: PPS when the GET URI holds "ppstream".
  uint32_t CheckUpdateUri(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The redirect host: PPS, and its answer's Location target is learnt
  // when the connection is followed.
  uint32_t OnRedirectHost(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Event 48 on every worker thread: a Host rule for the address literal.
  void OnSyncEvent(const void* payload, uint32_t size);

  // The nine datagram forms over [from, from + n) of the buffer.
  static bool IsPpsDatagram(const FlowBuffer& b, uint64_t from, uint64_t n);
  // The authority of a "http://" Location that names the redirect host
  // after the scheme; empty when any test fails.
  static lyx::string ExtractRedirectHost(const FlowString& location);

  int32_t ProtocolId() const { return pps_id_; }
  AutoReferer* referer() const { return referer_.get(); }

 private:
  void SetRules(bool add);

  lyx::intrusive_ptr<AutoReferer> referer_;
  int32_t pps_id_ = 0;
};

bool InitPpsPlugin();

}  // namespace zorv

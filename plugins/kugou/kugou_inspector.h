// The kugou plug-in's thread instance: names the Kugou music service
// "KUGOU" by a rule table on the HTTP, TLS and RTMP stores, by its
// clients' UDP datagrams (checked by their checksums or by the server
// address they carry), and by POST bodies; it learns the servers those
// reach (event 38 for datagram endpoints, event 37 for address literals
// of POST targets and redirects), each a rule for 30 s on every worker.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"
#include "framework/service_rule_table.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "kugou_ids.h"

namespace zorv {

class FlowBuffer;

namespace kugou {

// The reflected CRC-16 of polynomial 0x1021, initial 0xFFFF, no final
// inversion (CRC-16/MCRF4XX), over count bytes from position; bytes not
// buffered count as 0.
uint16_t KugouCrc16(const FlowBuffer& b, uint64_t position, uint64_t count);
// The reflected IEEE CRC-32 without final inversion over the descrambled
// bytes after the five-byte header; its first value is the check word.
uint32_t KugouCrc32(const FlowBuffer& b, uint64_t position, uint64_t count);

class KugouInspector : public Inspector, public PluginImpl<KugouInspector> {
 public:
  static constexpr SyncEventId kHostEvent = kKugouServerHostsEvent;
  static constexpr SyncEventId kEndpointEvent = kKugouServerEndpointsEvent;
  static constexpr uint32_t kLearntSeconds = 30;
  static constexpr uint16_t kPort = 8000;

  KugouInspector() = default;
  ~KugouInspector() override = default;

  bool InitThread();
  void Initialize();
  void ExitThread();

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  uint32_t PushKugou(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectDatagram(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectPostBody(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectRedirect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // 0x80 and the server to learn (learn false for kind 'i'), or 0x40.
  static uint32_t CheckDatagram(const FlowBuffer& b, uint64_t from, uint64_t n, const Tuple& tuple, bool* learn);

  void PostServerEndpoint(const IpAddr& address, uint16_t port);
  void PostServerHost(const char* text, uint64_t length);
  void AddServerEndpointRule(const void* payload, uint32_t size);
  void AddServerHostRule(const void* payload, uint32_t size);

  int32_t ProtocolId() const { return kugou_id_; }

 private:
  int32_t kugou_id_ = 0;
  ServiceRuleStores stores_;
  PortRuleBinding port_rules_;
};

bool InitKugouPlugin();

}  // namespace kugou
}  // namespace zorv

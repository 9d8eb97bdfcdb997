#include "dena_inspector.h"

#include "framework/learnt_address.h"
#include "framework/module_ids.h"
#include "framework/packet_view.h"
#include "framework/sync_serializers.h"
#include "zorv/app_stack.h"
#include "zorv/broker.h"

namespace zorv {

namespace {

IpPortRuleStore* MediaRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleRtp, kIfaceIpPortRules); }

// RTP version 2 with the extension bit, no contributing sources; marker
// clear and payload type 96; the extension's profile word starts 00 00.
constexpr uint64_t kMediaHeader = 14;
constexpr uint8_t kMediaFirstByte = 0x90;
constexpr uint8_t kMediaSecondByte = 0x60;
constexpr uint64_t kExtensionProfileAt = 12;

}  // namespace

bool DenaInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kMediaEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t DenaInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t DenaInspector::PushDena(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.Push(protocol_id(kDena), true);
  return kDone;
}

uint32_t DenaInspector::ReportMediaServer(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  const IpAddr client = (conn->GetDirection() & 1) == 0 ? tuple.src : tuple.dst;
  PostLearntAddress(kMediaEvent, client, kTransportUdp);
  return PushSecondProtocol<&DenaInspector::comm_id_>(parent, packet, tuple, conn);
}

void DenaInspector::AddMediaServerRule(const void* payload, uint32_t size) {
  Endpoint client;
  IpPortRuleStore* media = MediaRules();
  if (!media || !ReadLearntAddress(payload, size, &client) || client.transport != kTransportUdp) return;
  // Any port of one learnt address (never the unspecified one, which would
  // read as "any" to the store).
  IpAddr first = client.address;
  IpAddr last = client.address;
  uint16_t any_port = 0;
  uint16_t any_port_last = 0;
  media->AddRule(client.transport, InspectorCallback::Bind<&DenaInspector::ClassifyMedia>(this), any_port,
                 any_port_last, first, last,
                 kMediaEvent, kLearntSeconds, kExpiryRenewOnUse, kPriorityDefault);
}

uint32_t DenaInspector::ClassifyMedia(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.size < kMediaHeader || v.At(0) != kMediaFirstByte || v.At(1) != kMediaSecondByte ||
      v.At(kExtensionProfileAt) != 0 || v.At(kExtensionProfileAt + 1) != 0)
    return kNoMatch;
  conn->app_stack.Push(protocol_id(kComm), true);
  return kDone;
}

}  // namespace zorv

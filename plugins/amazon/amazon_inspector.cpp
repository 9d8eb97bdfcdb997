#include "amazon_inspector.h"

#include "framework/rtmp/learnt_host_pair.h"
#include "framework/sync_serializers.h"

namespace zorv::amazon {

bool AmazonInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kAmazonVideoServersEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses);
}

void AmazonInspector::OnBind() {
  // Without memory the web-services rules push without the Referer step.
  pusher_ = new (kLocalPool) HttpPusher(protocol_id(kWebServices));
  if (!pusher_) ThrowError(kErrorNoMemory);
}

uint32_t AmazonInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t AmazonInspector::PushWebServices(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  if (pusher_) return pusher_->DispatchByReferer(parent, packet, tuple, conn);
  if (conn) Accept(*conn, kWebServices);
  return kDone;
}

uint32_t AmazonInspector::OnVideoDnsAnswer(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>&) {
  PostDnsLearntHostPair(kAmazonVideoServersEvent, parent, tuple);
  return kNoMatch;
}

void AmazonInspector::OnVideoServerEvent(const void* payload, uint32_t size) {
  RegisterLearntHostPair(payload, size, protocol_id(kVideo));
}

}  // namespace zorv::amazon

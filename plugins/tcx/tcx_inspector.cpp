#include "tcx_inspector.h"

#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/murb_c.h"
#include "zorv/sync_events.h"

namespace zorv {

namespace {

constexpr uint8_t kUsbMarker[] = {0x00, 0x11};
constexpr uint8_t kUsbTrailer[] = {0xE3, 0xFF};
constexpr uint8_t kMediaWord1[] = {0x01, 0x00, 0x00, 0x00};
constexpr uint8_t kMediaWord2[] = {0x02, 0x00, 0x00, 0x00};
constexpr uint8_t kFlashTag[] = {0x80, 0x1A, 0x06};
constexpr uint8_t kSoundStartA[] = {0x14, 0x52, 0x00, 0x00};
constexpr uint8_t kSoundStartB[] = {0x2C, 0x4E, 0x00, 0x00};
constexpr uint64_t kWord = 4;
// Runs of media word 1 that tell the channels apart.
constexpr uint32_t kMediaRun = 2;
constexpr uint32_t kFlashRun = 4;

bool HasAt(const FlowBuffer& b, uint64_t offset, const uint8_t* bytes, uint64_t n) {
  return b.Compare(offset, bytes, n) == 0;
}

// Bytes from the read position (or the first buffered byte after it) on.
uint64_t UnreadBytes(const FlowBuffer& b) {
  const uint64_t from = b.read_position < b.Begin() || b.read_position > b.End() ? b.Begin() : b.read_position;
  return b.End() - from;
}

// The other side's first datagram was kept for the comparison: once its
// answer is read, the kept bytes no longer hold its read position, so
// other inspectors see that side's next datagram on its own.
void ReleaseFirstDatagram(FlowBuffer& b) {
  if (b.PacketCount() == 1 && b.read_position < b.End()) b.read_position = b.End();
}

}  // namespace

bool TcxInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kTcxSoundEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t TcxInspector::PushChannel(lyx::intrusive_ptr<Conn>& conn, uint32_t channel) {
  PushTwoProtocols(conn, protocol_id(kSuite), protocol_id(channel));
  return kDone;
}

uint32_t TcxInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  if (b.Size() < kMinFirstBytes) return b.Sync() ? kMoreData : kNoMatch;
  const uint64_t begin = b.Begin();
  if (HasAt(b, begin, kUsbMarker, sizeof kUsbMarker)) return ClassifyUsb(conn, b);
  if (HasAt(b, begin, kMediaWord1, kWord) || HasAt(b, begin, kMediaWord2, kWord)) return ClassifyMedia(conn, b);
  return kNoMatch;
}

uint32_t TcxInspector::ClassifyUsb(lyx::intrusive_ptr<Conn>& conn, FlowBuffer& b) {
  const uint64_t n = b.Size();
  if (n < kUsbMessage) return b.Sync() ? kMoreData : kNoMatch;
  if (n > kUsbMessage) return kNoMatch;
  if (b.ReverseCompare(b.Begin() + kUsbMessage - 1, kUsbTrailer, sizeof kUsbTrailer) != 0) return kNoMatch;
  return PushChannel(conn, kUsb);
}

uint32_t TcxInspector::ClassifyMedia(lyx::intrusive_ptr<Conn>& conn, FlowBuffer& b) {
  if ((conn->GetDirection() & 1) != 1) return kNoMatch;
  const uint64_t n = b.Size();
  if (n < kMediaMessage) return b.Sync() ? kMoreData : kNoMatch;
  const uint64_t begin = b.Begin();
  uint32_t run = 0;
  for (uint64_t at = begin; at + kWord <= begin + kMediaMessage && HasAt(b, at, kMediaWord1, kWord); at += kWord) ++run;
  if (run == kFlashRun && HasAt(b, begin + kFlashTagOffset, kFlashTag, sizeof kFlashTag))
    return PushChannel(conn, kFlash);
  const bool media = run == kMediaRun || run == kFlashRun ? n == kMediaMessage
                                                          : n == kMediaMessage && HasAt(b, begin, kMediaWord2, kWord);
  return media ? PushChannel(conn, kMedia) : kNoMatch;
}

uint32_t TcxInspector::ClassifySound(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& mine = conn->DirectionBuffer();
  FlowBuffer& theirs = conn->OtherBuffer();
  if (mine.PacketCount() != 1 || UnreadBytes(mine) != kSoundControl) return kNoMatch;
  if (theirs.PacketCount() == 0) return mine.Sync() ? kMoreData : kNoMatch;
  uint8_t control[kSoundControl];
  const bool echoed = UnreadBytes(theirs) == kSoundControl && theirs.Copy(control, theirs.Begin(), kSoundControl) &&
                      HasAt(mine, mine.Begin(), control, kSoundControl);
  ReleaseFirstDatagram(theirs);
  if (!echoed) return kNoMatch;
  PushChannel(conn, kSound);
  // The side that opened the flow: the sender of a packet of direction 0.
  const bool from_client = (conn->GetDirection() & 1) == 0;
  Endpoint client;
  client.address = from_client ? tuple.src : tuple.dst;
  client.port = from_client ? tuple.sport : tuple.dport;
  client.transport = kTransportUdp;
  if (IsLearnableAddress(client.address) && IsLearnableEndpoint(client.address, client.port))
    PostSyncEvent(kTcxSoundEvent, &client, sizeof client);
  return kDone;
}

uint32_t TcxInspector::ClassifySoundFlow(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t begin = b.Begin();
  if (!HasAt(b, begin, kSoundStartA, sizeof kSoundStartA) && !HasAt(b, begin, kSoundStartB, sizeof kSoundStartB))
    return kNoMatch;
  return PushChannel(conn, kSound);
}

void TcxInspector::OnSoundEvent(const void* payload, uint32_t size) {
  Endpoint client;
  if (!ReadLearntAddress(payload, size, &client) || client.transport != kTransportUdp) return;
  AddLearntRule(PublishedIpPortRules(), client.transport,
                InspectorCallback::Bind<&TcxInspector::ClassifySoundFlow>(this), client.address, client.port,
                kTcxSoundEvent, kSoundFlowSeconds, kExpirySingleUse);
}

}  // namespace zorv

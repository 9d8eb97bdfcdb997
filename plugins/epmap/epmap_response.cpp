// The endpoint mapper's answers: the responder's direction is read PDU by
// PDU (frag_length bytes each, kept until whole, so at most 64 KiB is held),
// and the towers of every single-fragment little-endian response PDU are
// learnt.  A response sent in several fragments teaches nothing: no tower
// is read that is not whole.
#include "epmap_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {

namespace {

constexpr uint64_t kHeaderSize = 16;
constexpr uint8_t kResponseType = 2;
constexpr uint8_t kFirstAndLastFragment = 3;
constexpr uint64_t kStubAt = 24;
// A tower of five floors whose first floor is a 19-byte UUID floor.
constexpr uint8_t kTowerStart[] = {0x05, 0x00, 0x13, 0x00, 0x0d};
// Floor 3 (connection-oriented RPC) and the start of floor 4 (TCP, its
// big-endian port follows at +12).
constexpr uint8_t kTcpFloors[] = {0x01, 0x00, 0x0b, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x07, 0x02};
constexpr uint64_t kPortAt = 12;
// Floor 5: IPv4 with a four-byte address at +19.
constexpr uint8_t kIpv4Floor[] = {0x01, 0x00, 0x09, 0x04, 0x00};
constexpr uint64_t kIpv4FloorAt = 14;
constexpr uint64_t kAddressAt = 19;
constexpr uint64_t kFloorsEnd = 23;

bool LittleEndian(const FlowBuffer& b, uint64_t pdu) { return (b.At(pdu + 4) >> 4) == 1; }

}  // namespace

void EpmapInspector::LearnTowers(const FlowBuffer& b, uint64_t pdu, uint64_t end, const Tuple& tuple) {
  uint64_t tower = b.Find(pdu + kStubAt, kTowerStart, sizeof kTowerStart, end);
  while (tower < end) {
    const uint64_t next = b.Find(tower + kFloorsEnd, kTowerStart, sizeof kTowerStart, end);
    const uint64_t limit = next < end ? next : end;
    const uint64_t f = b.Find(tower, kTcpFloors, sizeof kTcpFloors, limit);
    if (f < limit && f + kFloorsEnd <= end && b.Compare(f + kIpv4FloorAt, kIpv4Floor, sizeof kIpv4Floor) == 0) {
      uint8_t address[4];
      if (b.Copy(address, f + kAddressAt, sizeof address)) {
        Endpoint endpoint;
        endpoint.address = IpAddr::FromIpv4(address);
        // "Any address" in a tower means the mapper's own host.
        if (endpoint.address.IsUnspecified()) endpoint.address = tuple.src;
        endpoint.port = b.GetUInt16(f + kPortAt);
        if (IsLearnableEndpoint(endpoint.address, endpoint.port))
          PostSyncEvent(kEndpointsEvent, &endpoint, sizeof endpoint);
      }
    }
    tower = next;
  }
}

uint32_t EpmapInspector::InspectMapperResponse(ParentDpi* parent, PktInfo&, Tuple& tuple,
                                               lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  uint64_t pos = b.read_position;
  if (pos < b.Begin() || pos > b.End()) pos = b.Begin();
  while (b.End() - pos >= kHeaderSize) {
    const bool little = LittleEndian(b, pos);
    const uint16_t frag_length = little ? b.GetUInt16LE(pos + 8) : b.GetUInt16(pos + 8);
    if (b.At(pos) != 5 || frag_length < kHeaderSize) return kDone;  // no longer DCE/RPC: stop following
    if (b.End() - pos < frag_length) break;                        // the rest of the fragment comes later
    if (b.At(pos + 2) == kResponseType && (b.At(pos + 3) & kFirstAndLastFragment) == kFirstAndLastFragment &&
        little)
      LearnTowers(b, pos, pos + frag_length, tuple);
    pos += frag_length;
  }
  if (!(conn->flags & ConnFlags::Follow) || !parent) return kDone;
  b.read_position = pos;
  if (pos != b.End() && !b.Sync()) return kDone;
  parent->AddCallback(conn, conn->GetDirection() & 1,
                      InspectorCallback::Bind<&EpmapInspector::InspectMapperResponse>(this), Inspector::Data);
  return kKeepFollow;
}

}  // namespace zorv

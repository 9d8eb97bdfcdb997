// The announced transfer: its event's serialisers and the inspector of the
// learnt rule.
#include "tftp_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/murb_c.h"
#include "zorv/parent_dpi.h"

namespace zorv::tftp {

uint32_t TransferWireSize(uint32_t host_size) {
  return host_size == sizeof(TftpTransferEvent) ? kTransferWireSize : 0;
}
uint32_t TransferHostSize(uint32_t wire_size) {
  return wire_size == kTransferWireSize ? sizeof(TftpTransferEvent) : 0;
}

bool SerializeTransfer(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != sizeof(TftpTransferEvent) || output_size < kTransferWireSize) return false;
  TftpTransferEvent event;
  murb_memcpy(&event, input, sizeof event);
  uint8_t* out = static_cast<uint8_t*>(output);
  if (!SerializeEndpoints(&event.endpoint, sizeof event.endpoint, out, kEndpointWireSize)) return false;
  out[kEndpointWireSize] = static_cast<uint8_t>(event.block_size >> 8);
  out[kEndpointWireSize + 1] = static_cast<uint8_t>(event.block_size);
  return true;
}

bool DeserializeTransfer(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != kTransferWireSize || output_size < sizeof(TftpTransferEvent)) return false;
  TftpTransferEvent event;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  if (!DeserializeEndpoints(in, kEndpointWireSize, &event.endpoint, sizeof event.endpoint)) return false;
  event.block_size = static_cast<uint16_t>((in[kEndpointWireSize] << 8) | in[kEndpointWireSize + 1]);
  murb_memcpy(output, &event, sizeof event);
  return true;
}

uint32_t InspectFutureFlow::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  TftpInspector* owner = ThreadInstance<TftpInspector>();
  if (!conn || !owner) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  const uint64_t length = b.End() - p;
  // DATA, ACK, ERROR or OACK.
  if (length < 4 || b.At(p) != 0 || b.At(p + 1) < 3 || b.At(p + 1) > 6) return kNoMatch;
  PushProtocolUnlessTop(conn, owner->ProtocolId());
  if (!(conn->flags & ConnFlags::Metadata) || !parent ||
      (owner->opcode_attr() == 0 && owner->blocknumber_attr() == 0 && owner->data_attr() == 0))
    return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1,
                      InspectorCallback::Bind<&InspectFutureFlow::InspectTransfer>(this), Inspector::Data);
  return InspectTransfer(parent, packet, tuple, conn);
}

uint32_t InspectFutureFlow::InspectTransfer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  TftpInspector* owner = ThreadInstance<TftpInspector>();
  if (!conn || !owner || !parent || !(conn->flags & ConnFlags::Metadata)) return kDone;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  const uint64_t length = b.End() - p;
  if (length < 4) return kDone;
  AttributeMgr::Dispatch(owner->opcode_attr(), FlowString(&b, p, 2), 0, 0);
  const uint16_t op = b.GetUInt16(p);
  if (op == 3 || op == 4) AttributeMgr::Dispatch(owner->blocknumber_attr(), FlowString(&b, p + 2, 2), 0, 0);
  if (op == 3) {
    const uint16_t data = static_cast<uint16_t>(length - 4);
    AttributeMgr::Dispatch(owner->data_attr(), FlowString(&b, p + 4, length - 4), data >= block_size_ ? 1 : 0, 0);
  }
  parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback::Bind<&InspectFutureFlow::InspectTransfer>(this),
                      Inspector::Data);
  return kKeepAttributes;
}

}  // namespace zorv::tftp

// The tftp plug-in: read and write requests to UDP port 69, and the
// transfer that follows from the server's new port.  A request announces
// the client's endpoint (and the negotiated block size) to every worker
// thread as kTftpTransfersEvent; each thread adds a single-use UDP rule for it, whose
// InspectFutureFlow names the transfer "TFTP" from its first DATA, ACK,
// ERROR or OACK packet and reads its opcodes, block numbers and data.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/lyx/vector.h"
#include "zorv/sync_event.h"
#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "framework/sync_serializers.h"
#include "tftp_ids.h"

namespace zorv {

class FlowBuffer;

namespace tftp {

// The payload of kTftpTransfersEvent: 32 bytes in memory, 21 on the wire (the
// endpoint record, then the block size in network order).
struct TftpTransferEvent {
  Endpoint endpoint;
  uint16_t block_size = 512;
  uint8_t fill[6] = {};
};
static_assert(sizeof(TftpTransferEvent) == 32, "a transfer event is 32 bytes");
inline constexpr uint32_t kTransferWireSize = 21;

uint32_t TransferWireSize(uint32_t host_size);
uint32_t TransferHostSize(uint32_t wire_size);
bool SerializeTransfer(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeTransfer(const void* input, uint32_t input_size, void* output, uint32_t output_size);

// The transfer of one announced endpoint.
class InspectFutureFlow : public Inspector {
 public:
  explicit InspectFutureFlow(uint16_t block_size) : block_size_(block_size) {}
  // The learnt rule's callback: a transfer packet names the flow.
  InspectFn Inspect;
  // Every later datagram of the transfer while attributes are wanted.
  InspectFn InspectTransfer;
  uint16_t block_size() const { return block_size_; }

 private:
  uint16_t block_size_;
};

class TftpInspector : public DeclaredPlugin<TftpInspector> {
 public:
  static constexpr const char* kProtocols[] = {"TFTP"};
  static constexpr SyncEventId kTransferEvent = kTftpTransfersEvent;
  static constexpr uint16_t kPort = 69;
  static constexpr uint32_t kTransferSeconds = 30;
  static constexpr uint16_t kDefaultBlockSize = 512;
  // Transfer inspectors kept for reuse, one per block size: a request sent
  // again teaches the same rule instead of one more.
  static constexpr uint64_t kMaxKeptFlows = 8;

  TftpInspector() = default;
  ~TftpInspector() override = default;

  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, kPort}};

  // The attributes and the transfer event's wire form.
  static bool OnInitPlugin();
  // The attributes' handles on this thread.
  void OnBind();
  void OnUnbind();

  // The port-69 rule: a read or write request.
  InspectFn Inspect;
  // kTransferEvent on every worker thread.
  void OnSyncEvent(const void* payload, uint32_t size);
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("tftp::TftpInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register TFTP sync event";
  static constexpr EventRow<TftpInspector> kEvents[] = {{kTransferEvent, EventCall<&TftpInspector::OnSyncEvent>}};

  // The request's opcode, file name and mode attributes.
  void DispatchRequest(FlowBuffer& b, uint64_t from, uint64_t length);
  // The mode after the file name begins with `mode` (ignoring case).
  static bool HasMode(const FlowBuffer& b, uint64_t from, const char* mode, uint64_t n);
  // The value of a "blksize" option, 1..65535.
  static bool ParseBlockSize(const FlowBuffer& b, uint64_t length, uint64_t from, uint16_t& size);

  int32_t ProtocolId() const { return protocol_id(); }
  int32_t opcode_attr() const { return opcode_attr_; }
  int32_t blocknumber_attr() const { return blocknumber_attr_; }
  int32_t data_attr() const { return data_attr_; }

 private:
  uint32_t Reject(lyx::intrusive_ptr<Conn>& conn);
  lyx::intrusive_ptr<InspectFutureFlow> FlowFor(uint16_t block_size);

  int32_t filename_attr_ = 0;
  int32_t mode_attr_ = 0;
  int32_t opcode_attr_ = 0;
  int32_t blocknumber_attr_ = 0;
  int32_t data_attr_ = 0;
  lyx::vector<lyx::intrusive_ptr<InspectFutureFlow>> flows_;
};

}  // namespace tftp
}  // namespace zorv

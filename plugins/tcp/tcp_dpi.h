// The TCP connection object: a connection classifier with the state
// machine's data, the "tcp.data" attribute on every in-order piece, its
// removal from the table when the chain ends the connection, and the MSS
// of each direction for the children.
#pragma once

#include <cstdint>

#include "framework/classify_conn.h"
#include "framework/conn_cache.h"
#include "zorv/lyx/list.h"
#include "framework/tcp_interfaces.h"

namespace zorv {

// What the state machine keeps of one direction.
struct TcpDirection {
  uint32_t next = 0;            // sequence expected next (SYN and FIN count one)
  uint32_t highest = 0;         // largest sequence seen, in serial order
  uint32_t acknowledgement = 0; // largest acknowledgement this side sent
  uint32_t initial = 0;         // SYN's sequence, or one less than the first
  uint32_t wraps = 0;           // times the sequence passed 2^32
  uint32_t segments = 0;
  uint64_t last_segment_ms = 0;
  uint16_t mss = 1460;          // 0 when the SYN had no MSS option
};

class TcpDpi : public ClassifyConn, public ITcpParent {
 public:
  TcpDpi();

  // Makes `conn` refer to this connection and runs the payload path.
  uint16_t ProcessSegment(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, uint64_t offset,
                          uint32_t length);

  void Handoff(uint64_t offset, const uint8_t* data, uint64_t length, DeliveryContext& context) override;
  void SetupInspection(Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, InspectorChain& chain) override;
  void Touch(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  void* GetInterface(uint32_t id) override;
  int32_t GetProtocolId() override;
  uint8_t GetIpProtocol() override { return 6; }
  void Expired() override;
  uint16_t GetMss(uint8_t direction) override;

  // Payload pieces delivered in both directions.
  uint64_t PiecesDelivered() const { return buffers[0].DeliveredCount() + buffers[1].DeliveredCount(); }

  uint32_t conn_state = 0;  // the state machine's state (0 to 7)
  TcpDirection dirs[2];
  lyx::list_node_base* cache_position = nullptr;  // null: in no table
  ConnAgeLink young_link;                         // on the table's young list until established
};

}  // namespace zorv

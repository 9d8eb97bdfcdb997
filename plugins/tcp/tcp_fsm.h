// The TCP state machine: a passive observer of both directions that turns
// sequence numbers into 64-bit stream offsets, recognises keep-alives,
// probes and retransmissions, and follows the connection to its close.
#pragma once

#include <cstdint>

namespace zorv {

class TcpDpi;

class TcpFsm {
 public:
  enum State : uint32_t {
    kConnecting = 0,
    kSynWait = 1,
    kAckWait = 2,
    kConnected = 3,
    kHalfDisconnected = 4,
    kDisconnected = 5,
    kLastAck = 6,
    kClosed = 7,
  };
  enum Flag : uint8_t { kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10 };

  // One segment of the connection's current direction.  `header` holds
  // `header_length` bytes (at least 20, as the inspector checked).  May set
  // `length` to 0; sets `retx` for a retransmission.  The stream offset of
  // the payload.
  static uint64_t HandleSegment(const uint8_t* header, uint32_t header_length, uint32_t& length, TcpDpi& conn,
                                bool& retx);
  static void SetConnState(TcpDpi& conn, uint32_t state);
  // The MSS option's value, 0 without one.  Only the option bytes within
  // `header_length` are read; an MSS option counts only with length 4.
  static uint16_t ParseMss(const uint8_t* header, uint32_t header_length);
  static const char* StateName(uint32_t state);
  // Whether the SYN in `header`, of the connection's current direction,
  // opens another conversation on the connection's ends: any SYN after the
  // close handshake (LAST_ACK); once the handshake is over, a SYN whose
  // sequence number is not the direction's initial one (a reused port:
  // the old conversation's FIN or RST was not seen).  A retransmitted SYN,
  // a SYN-ACK of a direction not seen yet, and a SYN-ACK that acknowledges
  // the other side's SYN, do not.
  static bool OpensAnotherConversation(const uint8_t* header, const TcpDpi& conn);

  // Handlers of the transition table.
  static void RcvSyn(const uint8_t* header, TcpDpi& conn, bool retx);
  static void RcvFin1(const uint8_t* header, TcpDpi& conn, bool retx);
  static void RcvFin2(const uint8_t* header, TcpDpi& conn, bool retx);
  static void RcvRst(const uint8_t* header, TcpDpi& conn, bool retx);
  static void RcvErr(const uint8_t* header, TcpDpi& conn, bool retx);

  // a after b in serial-number order.
  static bool After(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }
};

}  // namespace zorv
